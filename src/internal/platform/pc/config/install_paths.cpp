/*
 * Derives the tunnel executable's path from the runtime's process directory, then the
 * configuration path from the directory of that result. An empty string stands for failure and
 * passes from the first to the second. The overloads without arguments use the process-wide
 * runtime.
 */
#include "internal/platform/pc/config/install_paths.h"

#include "base/windows_path.h"
#include "internal/platform/pc/config/build_names.h"

namespace orvel::config {
namespace {

constexpr const char* kTunnelConfigFileName = "Orvel_Tunnel.conf";

}  // namespace

std::string WireGuardShellPath(const process::Runtime& runtime) {
  Result<std::string> path = runtime.GetPath({ProcessWireguard + ".exe"});
  // The error itself is dropped, so callers can only test for an empty result.
  if (!path.ok()) return std::string();
  return WindowsPathClean(*path);
}

std::string WireGuardShellPath() { return WireGuardShellPath(process::ProcessRuntime()); }

std::string WireGuardTunnelConfigPath(const process::Runtime& runtime) {
  const std::string shell = WireGuardShellPath(runtime);
  if (shell.empty()) return std::string();
  // Beside the executable, whatever the executable is really called.
  return WindowsPathJoin(WindowsPathDir(shell), kTunnelConfigFileName);
}

std::string WireGuardTunnelConfigPath() {
  return WireGuardTunnelConfigPath(process::ProcessRuntime());
}

}  // namespace orvel::config
