// tunnelconf network FILE [--json] [--network NETWORK]: the routes,
// addresses, interface settings and DNS the tunnel would put on the system
// for FILE, without touching the system; with NETWORK (a starting network
// file), on a machine started with it, so the MTU the monitor would follow
// is known too.
#include <cstdio>

#include "commands.h"
#include "load.h"
#include "simulation/network_plan.h"

namespace orvel::tools::tunnelconf {

int NetworkCommand(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::optional<simulation::StartingNetwork> network;
  if (const int status = TakeNetworkOption(args, network); status != 0) return status;
  const bool json = args.size() == 2 && args[1] == "--json";
  if (args.size() != 1 && !json) {
    std::fprintf(stderr, "usage: tunnelconf network FILE [--json] [--network NETWORK]\n");
    return kUsageStatus;
  }
  std::optional<conf::Config> config = LoadAsService(args[0]);
  if (!config) return 1;
  auto plan = simulation::DescribeNetworkPlan(*config, network ? &*network : nullptr);
  if (!plan.ok()) {
    std::fprintf(stderr, "%s\n", plan.error().Message().c_str());
    return 1;
  }
  const std::string text =
      json ? simulation::NetworkPlanJson(*plan) : simulation::NetworkPlanText(*plan);
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace orvel::tools::tunnelconf
