// The changes a test makes to a simulated machine's network while a tunnel
// runs, one control line each, the same in tunnel-sim and in the stand-in
// system process of the Wine runs, so their reports can be compared line by
// line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/sim/ip_stack.h"
#include "simulation/starting_network.h"

namespace orvel::simulation {

// One network change, as a control line:
//   mtu ALIAS MTU                     the interface's MTU
//   move-default-routes FROM TO       the default routes of both families of
//                                     FROM removed, new ones added on TO
//   remove-ip-interface FAMILY        the adapter's IP interface (4 or 6)
//   add-ip-interface FAMILY           added again
//   stale-address A.B.C.D/LENGTH      the IPv4 address on "Old tunnel", an
//                                     interface that is down (made with the
//                                     first such line)
// ALIAS, FROM and TO name interfaces of `network`. `adapter` is the
// tunnel's adapter, when there is one. Returns "ok" or why the change could
// not be made.
std::string ApplyNetworkChange(platform::sim::IpStack& stack, LoadedNetwork& network,
                               const std::string& command, std::optional<uint64_t> adapter);

// Whether the change belongs to the machine before any program runs (the
// stand-in applies it before its first call).
bool IsStartingChange(const std::string& command);

}  // namespace orvel::simulation
