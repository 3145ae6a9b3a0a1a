// The launch step between the entry point and the tunnel service: it fixes
// the service's two process-wide settings (configuration root and fixed
// adapter GUID) and runs it for one configuration file.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"
#include "internal/platform/pc/process/wireguard/launch/line_writer.h"

namespace orvel::wireguard::launch {

// Runs the tunnel service for a configuration file until it stops; fails
// only when the service cannot run at all.
using RunFunction = std::function<Status(std::string_view path)>;

// Presets the configuration root to the file's directory, turns the
// fixed-GUID switch on and calls `run` with the path. A failed run is
// written by `writer` as "Tunnel Service run error <cause>" and returned.
Status WireGuardTunnelService(std::string_view path, const RunFunction& run, LineWriter& writer);

}  // namespace orvel::wireguard::launch
