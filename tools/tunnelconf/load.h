// Loading a configuration file the way the tunnel service does, and the
// starting network a command runs it on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conf/config.h"
#include "simulation/starting_network.h"

namespace orvel::tools::tunnelconf {

// Loads `path` and removes repeated network entries, as the service does
// before it uses a configuration. On failure prints the loader's message as
// the last line on standard error and returns nothing.
std::optional<conf::Config> LoadAsService(const std::string& path);

// Takes "--network FILE" out of `args` and reads FILE into `network` (left
// empty without the option). Returns 0, or the exit status to end with
// once the reason is printed on standard error: kUsageStatus for an option
// without its FILE, 1 for a file that cannot be read.
int TakeNetworkOption(std::vector<std::string>& args,
                      std::optional<simulation::StartingNetwork>& network);

}  // namespace orvel::tools::tunnelconf
