// tunnelconf firewall FILE [--network NETWORK]: the firewall the tunnel
// service would install for FILE, without installing anything; with
// NETWORK (a starting network file), also the filters other software has
// there, which the plan does not weigh.
#include <cstdio>

#include "commands.h"
#include "load.h"
#include "simulation/firewall_plan.h"

namespace orvel::tools::tunnelconf {

int FirewallCommand(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::optional<simulation::StartingNetwork> network;
  if (const int status = TakeNetworkOption(args, network); status != 0) return status;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tunnelconf firewall FILE [--network NETWORK]\n");
    return kUsageStatus;
  }
  std::optional<conf::Config> config = LoadAsService(args[0]);
  if (!config) return 1;
  // The adapter does not exist yet; its LUID is shown as 0.
  auto plan = simulation::DescribeFirewallPlan(*config, 0);
  if (!plan.ok()) {
    std::fprintf(stderr, "%s\n", plan.error().Message().c_str());
    return 1;
  }
  std::fputs(plan->c_str(), stdout);
  if (network && !network->other_filters.empty()) {
    std::printf("\nFilters of other software on this machine, not weighed here:\n");
    for (const auto& [layer, count] : network->other_filters) {
      std::printf("  %s: %u\n", layer.c_str(), static_cast<unsigned>(count));
    }
  }
  return 0;
}

}  // namespace orvel::tools::tunnelconf
