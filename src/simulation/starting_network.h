// The network a simulated machine starts with, and the changes a test makes
// to it while a tunnel runs. One definition for every place that runs the
// tunnel on the simulated IP stack: tunnel-sim, the simulated Windows of the
// tests, and the stand-in iphlpapi.dll of the Wine runs, so the reports of
// what a tunnel put on the system can be compared line by line.
//
// "Ethernet" (MTU 1500, interface metric 25, up) with a default route of
// each family via 192.168.0.1 and fe80::1, metric 0 (what the tests' machine
// has), and in the complete network also 192.168.1.23/24 and fd00::23/64 on
// it, and "Wi-Fi" (MTU 1280, interface metric 35, up) with both IP
// interfaces and no routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/sim/ip_stack.h"

namespace orvel::simulation {

struct StartingNetwork {
  uint64_t ethernet = 0;
  uint64_t wifi = 0;
  // Interfaces made by stale-address.
  std::vector<uint64_t> stale;

  // Every interface of the network, in the order they were made.
  std::vector<uint64_t> Interfaces() const;
};

// "Ethernet" with its default routes; its LUID.
uint64_t AddStartingEthernet(platform::sim::IpStack& stack);

// The rest of the network around an Ethernet made by AddStartingEthernet.
StartingNetwork CompleteStartingNetwork(platform::sim::IpStack& stack, uint64_t ethernet);

// One network change, as a control line:
//   mtu ALIAS MTU                     the interface's MTU
//   move-default-routes FROM TO       the default routes of both families of
//                                     FROM removed, new ones added on TO
//   remove-ip-interface FAMILY        the adapter's IP interface (4 or 6)
//   add-ip-interface FAMILY           added again
//   stale-address A.B.C.D/LENGTH      the IPv4 address on "Old tunnel", an
//                                     interface that is down (made with the
//                                     first such line)
// `adapter` is the tunnel's adapter, when there is one. Returns "ok" or why
// the change could not be made.
std::string ApplyNetworkChange(platform::sim::IpStack& stack, StartingNetwork& network,
                               const std::string& command, std::optional<uint64_t> adapter);

// Whether the change belongs to the machine before any program runs (the
// stand-in applies it before its first call).
bool IsStartingChange(const std::string& command);

}  // namespace orvel::simulation
