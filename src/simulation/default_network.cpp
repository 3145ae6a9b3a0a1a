/*
 * Turns the network text built into the program into a starting network, and aborts with the
 * reader's message on stderr when it does not parse.
 */
#include "simulation/default_network.h"

#include <cstdio>
#include <cstdlib>

#include "simulation/starting_network_text.h"

namespace orvel::simulation {

StartingNetwork DefaultStartingNetwork() {
  Result<StartingNetwork> network = ReadStartingNetwork(DefaultNetworkText());
  if (!network.ok()) {
    std::fprintf(stderr, "the built-in starting network: %s\n", network.error().Message().c_str());
    std::abort();
  }
  return std::move(network).value();
}

}  // namespace orvel::simulation
