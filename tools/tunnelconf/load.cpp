/*
 * Loads a configuration and cleans it up in one place, so that the sub-commands calling it work on
 * the same entries.
 */
#include "load.h"

#include <cstdio>

#include "conf/resolve.h"
#include "conf/storage.h"

namespace orvel::tools::tunnelconf {

std::optional<conf::Config> LoadAsService(const std::string& path) {
  auto config = conf::LoadFromPath(path);
  if (!config.ok()) {
    std::fprintf(stderr, "%s\n", config.error().Message().c_str());
    return std::nullopt;
  }
  conf::DeduplicateNetworkEntries(*config);
  return std::move(*config);
}

}  // namespace orvel::tools::tunnelconf
