#include "internal/platform/pc/process/wireguard/entry.h"

#include "base/fatal.h"
#include "internal/platform/pc/config/build_names.h"
#include "shared/process/process.h"

namespace orvel::wireguard {

Status preInit() { return Ok(); }

int Main() {
  Result<process::Info> info = process::Init(config::AppName, config::ProcessWireguard, preInit);
  if (!info.ok()) {
    // The log does not exist yet: the report goes to the standard error the
    // process was started with.
    Fatal(info.error().Message(), 2);
  }
  process::Log("wireguard connect 0");
  // Launching the tunnel service (`connect`) follows here; until it exists
  // the process ends successfully once its identity and log are in place.
  return 0;
}

}  // namespace orvel::wireguard
