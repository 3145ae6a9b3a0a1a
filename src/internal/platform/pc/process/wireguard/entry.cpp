/*
 * Carries the tunnel process from start to exit status: Main supplies the process-wide objects,
 * Program orders the steps, and connect hands the configuration path to the launch step. Failures
 * travel upward as a Status until Program turns them into a log line and an exit code.
 * Runtime::Init has to succeed before connect, which depends on the identity held by the runtime.
 */
#include "internal/platform/pc/process/wireguard/entry.h"

#include <cstdio>
#include <cstdlib>

#include "base/fatal.h"
#include "internal/platform/pc/config/build_names.h"
#include "internal/platform/pc/config/install_paths.h"
#include "internal/platform/pc/dll_security/install_dir.h"

namespace orvel::wireguard {

Status preInit(dll_security::InstallDir& install_dir,
               const dll_security::nativeManifestMap& manifest) {
  ORVEL_RETURN_IF_ERROR(install_dir.InitDllLoadPolicy());
  return install_dir.VerifyInstallDirSecurity(manifest);
}

Status preInit() {
  ORVEL_RETURN_IF_ERROR(dll_security::InitDllLoadPolicy());
  return dll_security::VerifyInstallDirSecurity();
}

Status connect(const process::Runtime& runtime, const launch::RunFunction& run,
               launch::LineWriter& writer) {
  const std::string path = config::WireGuardTunnelConfigPath(runtime);
  // The path is empty when connect is called on a runtime without an identity; `run` is then not
  // called and `writer` writes nothing.
  if (path.empty()) return Error("wireguard tunnel config path is empty");
  return launch::WireGuardTunnelService(path, run, writer);
}

int Program(process::Runtime& runtime, const process::PreInitHook& pre_init,
            const launch::RunFunction& run, launch::LineWriter& writer) {
  Result<process::Info> info = runtime.Init(config::AppName, config::ProcessWireguard, pre_init);
  if (!info.ok()) {
    // The log does not exist yet: the report goes to the standard error the
    // process was started with.
    Fatal(info.error().Message(), 2);
  }
  runtime.Log("wireguard connect 0");
  Status connected = connect(runtime, run, writer);
  if (!connected.ok()) {
    // A failed run has already been written once by `writer`; an empty path is reported only here.
    runtime.Log("wireguard connect failed", connected.error());
    return 1;
  }
  runtime.Log("wireguard connect 1");
  return 0;
}

int Main(const launch::RunFunction& run) {
  // preInit names two functions, so the lambda picks the one without arguments.
  const process::PreInitHook hook = [] { return preInit(); };
  const int status = Program(process::ProcessRuntime(), hook, run, launch::ProcessLineWriter());
  if (status != 0) {
    // A failed launch ends the process at once: nothing else is torn down.
    std::fflush(nullptr);
    // _Exit runs no atexit handlers or static destructors and need not flush stdio buffers, hence
    // the flush before it.
    std::_Exit(status);
  }
  return status;
}

}  // namespace orvel::wireguard
