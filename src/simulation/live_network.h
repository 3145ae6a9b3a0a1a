// A machine's network as a starting network: every interface but the
// tunnel's own, with its IP interfaces, addresses and routes, and the
// filters of other software counted by layer, read through the system's
// query calls. Its text form is what `tunnelconf snapshot` writes, so a
// customer's machine can be loaded into the simulation.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "simulation/live_report.h"
#include "simulation/starting_network.h"

namespace orvel::simulation {

struct LiveMachine {
  // What the tunnel `tunnel` has on the machine (live_report.h).
  LiveReading reading;
  // Everything else.
  StartingNetwork network;
};

// Reads both. The tunnel's interface is the one whose alias is `tunnel`
// (Windows compares aliases without regard to case).
Result<LiveMachine> ReadLiveMachine(const LiveSystem& system, const std::string& tunnel);

// The tunnel's own interface as `reading` holds it, as a starting
// network's interface: its LUID, alias, IP interfaces, addresses and
// routes. None when the tunnel has no interface.
std::optional<NetworkInterface> TunnelInterface(const LiveReading& reading);

}  // namespace orvel::simulation
