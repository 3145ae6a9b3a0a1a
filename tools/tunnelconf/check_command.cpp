#include <cstdio>

#include "commands.h"
#include "conf/storage.h"
#include "conf/writer.h"
#include "load.h"

namespace orvel::tools::tunnelconf {

int CheckCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tunnelconf check FILE\n");
    return kUsageStatus;
  }
  std::optional<conf::Config> config = LoadAsService(args[0]);
  if (!config) return 1;
  std::printf("Tunnel name: %s\n", config->Name.c_str());
  std::printf("Service name: %s\n", conf::ServiceNameOfTunnel(config->Name).c_str());
  std::printf("\n%s", conf::ToWgQuick(*config).c_str());
  return 0;
}

}  // namespace orvel::tools::tunnelconf
