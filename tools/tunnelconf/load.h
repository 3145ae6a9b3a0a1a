// Loading a configuration file the way the tunnel service does.
#pragma once

#include <optional>
#include <string>

#include "conf/config.h"

namespace orvel::tools::tunnelconf {

// Loads `path` and removes repeated network entries, as the service does
// before it uses a configuration. On failure prints the loader's message as
// the last line on standard error and returns nothing.
std::optional<conf::Config> LoadAsService(const std::string& path);

}  // namespace orvel::tools::tunnelconf
