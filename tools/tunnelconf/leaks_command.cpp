// tunnelconf leaks FILE [--json] [--fail-on-leak] [--probe PROTO:ADDRESS:PORT ...]
// [--network NETWORK]: which connections would go around the tunnel once
// FILE is up, found by bringing it up on the simulated machine (started
// with NETWORK, a starting network file, when given), before anything is
// installed.
// With --fail-on-leak the exit status is 1 when any connection leaks.
#include <cstdio>

#include "commands.h"
#include "load.h"
#include "simulation/leak_matrix.h"

namespace orvel::tools::tunnelconf {

int LeaksCommand(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::optional<simulation::StartingNetwork> network;
  if (const int status = TakeNetworkOption(args, network); status != 0) return status;
  std::vector<std::string> files;
  std::vector<simulation::LeakProbe> probes;
  bool json = false, fail_on_leak = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--fail-on-leak") {
      fail_on_leak = true;
    } else if (args[i] == "--probe" && i + 1 < args.size()) {
      auto probe = simulation::ParseProbe(args[++i]);
      if (!probe.ok()) {
        std::fprintf(stderr, "%s\n", probe.error().Message().c_str());
        return kUsageStatus;
      }
      probes.push_back(std::move(*probe));
    } else if (args[i].starts_with("--")) {
      files.clear();
      break;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) {
    std::fprintf(
        stderr,
        "usage: tunnelconf leaks FILE [--json] [--fail-on-leak] [--probe PROTO:ADDRESS:PORT "
        "...] [--network NETWORK]\n");
    return kUsageStatus;
  }
  std::optional<conf::Config> config = LoadAsService(files[0]);
  if (!config) return 1;
  auto rows = network ? simulation::LeakMatrix(*config, probes, *network)
                      : simulation::LeakMatrix(*config, probes);
  if (!rows.ok()) {
    std::fprintf(stderr, "%s\n", rows.error().Message().c_str());
    return 1;
  }
  const uint32_t not_judged = network ? simulation::OtherFilterCount(*network) : 0;
  const std::string text = json ? simulation::LeakMatrixJson(*rows, not_judged)
                                : simulation::LeakMatrixText(*rows, not_judged);
  std::fputs(text.c_str(), stdout);
  return fail_on_leak && simulation::LeakCount(*rows) > 0 ? 1 : 0;
}

}  // namespace orvel::tools::tunnelconf
