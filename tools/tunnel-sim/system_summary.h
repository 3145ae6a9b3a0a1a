// What the tunnel put on the simulated system: adapters and their driver
// configuration, interfaces, addresses, routes, DNS and filters.
#pragma once

#include "simulation/simulated_windows.h"

namespace orvel::tunnel_sim {

void PrintSystem(simulation::SimulatedWindows& win);

}  // namespace orvel::tunnel_sim
