/*
 * Both helpers print their own failure and return only a marker, an empty optional or a non-zero
 * status, so a caller can stop at once without adding a message.
 */
#include "load.h"

#include <cstdio>

#include "commands.h"

#include "conf/resolve.h"
#include "conf/storage.h"
#include "simulation/starting_network_text.h"

namespace orvel::tools::tunnelconf {

std::optional<conf::Config> LoadAsService(const std::string& path) {
  auto config = conf::LoadFromPath(path);
  if (!config.ok()) {
    std::fprintf(stderr, "%s\n", config.error().Message().c_str());
    return std::nullopt;
  }
  // Edits the loaded configuration in place, so it has to follow the ok() check.
  conf::DeduplicateNetworkEntries(*config);
  return std::move(*config);
}

int TakeNetworkOption(std::vector<std::string>& args,
                      std::optional<simulation::StartingNetwork>& network) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--network") continue;
    if (i + 1 == args.size()) {
      std::fprintf(stderr, "tunnelconf: --network needs a FILE\n");
      return kUsageStatus;
    }
    auto read = simulation::ReadStartingNetworkFile(args[i + 1]);
    if (!read.ok()) {
      std::fprintf(stderr, "%s\n", read.error().Message().c_str());
      return 1;
    }
    network = std::move(*read);
    // {"a.conf", "--network", "n"} gives i = 1, erases elements 1 and 2 and leaves {"a.conf"}, so
    // callers can count their remaining arguments.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return 0;
  }
  return 0;
}

}  // namespace orvel::tools::tunnelconf
