#include <cstdio>

#include "commands.h"
#include "conf/resolve.h"
#include "conf/storage.h"
#include "conf/writer.h"

namespace orvel::tools::tunnelconf {

int CheckCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tunnelconf check FILE\n");
    return kUsageStatus;
  }
  // As the tunnel service: load, then remove repeated entries.
  auto config = conf::LoadFromPath(args[0]);
  if (!config.ok()) {
    std::fprintf(stderr, "%s\n", config.error().Message().c_str());
    return 1;
  }
  conf::DeduplicateNetworkEntries(*config);
  std::printf("Tunnel name: %s\n", config->Name.c_str());
  std::printf("Service name: %s\n", conf::ServiceNameOfTunnel(config->Name).c_str());
  std::printf("\n%s", conf::ToWgQuick(*config).c_str());
  return 0;
}

}  // namespace orvel::tools::tunnelconf
