// tunnelconf firewall FILE: the firewall the tunnel service would install for
// FILE, without installing anything.
#include <cstdio>

#include "commands.h"
#include "load.h"
#include "simulation/firewall_plan.h"

namespace orvel::tools::tunnelconf {

int FirewallCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tunnelconf firewall FILE\n");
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
  return 0;
}

}  // namespace orvel::tools::tunnelconf
