#include "internal/platform/pc/process/wireguard/entry.h"

#include "base/fatal.h"
#include "internal/platform/pc/config/build_names.h"

namespace orvel::wireguard {

Status preInit() { return Ok(); }

int Main() { return Run(process::ProcessRuntime(), preInit); }

int Run(process::Runtime& runtime, const process::PreInitHook& pre_init) {
  Result<process::Info> info = runtime.Init(config::AppName, config::ProcessWireguard, pre_init);
  if (!info.ok()) {
    // The log does not exist yet: the report goes to the standard error the
    // process was started with.
    Fatal(info.error().Message(), 2);
  }
  runtime.Log("wireguard connect 0");
  // Launching the tunnel service (`connect`) follows here; until it exists
  // the process ends successfully once its identity and log are in place.
  return 0;
}

}  // namespace orvel::wireguard
