// Follows the MTU of the system's default interface on the tunnel's IP
// interface of one family, when the configuration sets no MTU: tunnel MTU =
// default interface MTU - 80, at least 576 (IPv4) or 1280 (IPv6).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "tunnel/network_environment.h"

namespace orvel::tunnel {

// The interface of the cheapest default route of `family` (route metric
// plus interface metric; the first listed wins a tie) that is up, has an IP
// interface of the family and is not `tunnel_luid`; 0 when there is none.
Result<uint64_t> findDefaultLUID(platform::IpHelper& ip, uint16_t family, uint64_t tunnel_luid);

// Sets the tunnel's MTU once and again on every default-route change and
// every interface parameter change. Returns the two registrations (route
// changes, then interface changes); unregistering both stops the monitor.
// Evaluations of one monitor run one at a time.
Result<std::vector<std::unique_ptr<winipcfg::ChangeCallback>>> monitorMTU(
    const NetworkEnvironment& env, uint16_t family, uint64_t luid);

}  // namespace orvel::tunnel
