// Whether a tunnel restricts other traffic: only when all of it goes to its
// single peer and the tunnel manages its routes.
#pragma once

#include <string>

#include "conf/config.h"

namespace orvel::firewall {

struct firewallMode {
  bool restrictTraffic = false;
  // Why, in words: the peer count, "Table = off", or the default route.
  std::string reason;
};

// Restriction is on only for exactly one peer, Table not off, and a default
// route (0.0.0.0/0 or ::/0, all address bits zero) among that peer's
// AllowedIPs.
firewallMode DecideFirewallMode(const conf::Config& config);

}  // namespace orvel::firewall
