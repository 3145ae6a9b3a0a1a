/*
 * Tests the peer count, then the Table setting, then the peer's AllowedIPs, and returns at the
 * first answer with the reason for it.
 */
#include "tunnel/firewall/mode.h"

#include "base/format.h"

namespace orvel::firewall {

firewallMode DecideFirewallMode(const conf::Config& config) {
  if (config.Peers.size() != 1) {
    return {false, Sprintf("%d peers; only a tunnel with exactly one peer restricts traffic",
                           config.Peers.size())};
  }
  if (config.Interface.TableOff) return {false, "Table = off"};
  // Peers[0] exists here, since zero peers already returned above.
  for (const conf::IPPrefix& prefix : config.Peers[0].AllowedIPs) {
    if (prefix.IsDefaultRoute()) {
      return {true, Sprintf("one peer, Table not off, and the default route %s in its AllowedIPs",
                            prefix.String())};
    }
  }
  return {false, "the peer's AllowedIPs hold no default route (0.0.0.0/0 or ::/0)"};
}

}  // namespace orvel::firewall
