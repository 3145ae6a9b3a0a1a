// The made-up machine of the simulated runs, examples/networks/default.network,
// compiled in by the build so no run depends on finding the file.
#pragma once

#include <string_view>

#include "simulation/starting_network.h"

namespace orvel::simulation {

// The file's text as it was built in.
std::string_view DefaultNetworkText();

// That text read. A file that cannot be read is a fault of the build, found
// by the tests; the process then ends with the reader's message.
StartingNetwork DefaultStartingNetwork();

}  // namespace orvel::simulation
