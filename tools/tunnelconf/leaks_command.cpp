// tunnelconf leaks FILE [--json] [--fail-on-leak] [--probe PROTO:ADDRESS:PORT ...]
// [--network NETWORK]: which connections would go around the tunnel once
// FILE is up, found by bringing it up on the simulated machine (started
// with NETWORK, a starting network file, when given), before anything is
// installed.
// With --live the same connections are judged on this machine as it is:
// by the routes and our filters read back from it, the tunnel being the one
// named by FILE's name.
// With --fail-on-leak the exit status is 1 when any connection leaks.
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "conf/storage.h"
#include "live_machine.h"
#include "load.h"
#include "simulation/leak_matrix.h"

namespace orvel::tools::tunnelconf {

int LeaksCommand(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::optional<simulation::StartingNetwork> network;
  LiveMachineOptions live;
  const auto live_option = std::find(args.begin(), args.end(), "--live");
  const bool on_this_machine = live_option != args.end();
  if (on_this_machine) {
    args.erase(live_option);
    if (const int status = TakeLiveMachineOptions(args, live); status != 0) return status;
  } else if (const int status = TakeNetworkOption(args, network); status != 0) {
    return status;
  }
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
        "...] [--network NETWORK | --live]\n%s",
        kLiveMachineUsage);
    return kUsageStatus;
  }
  std::optional<conf::Config> config = LoadAsService(files[0]);
  if (!config) return 1;
  Result<std::vector<simulation::LeakRow>> rows = Error("");
  uint32_t not_judged = network ? simulation::OtherFilterCount(*network) : 0;
  if (on_this_machine) {
    auto tunnel = conf::NameFromPath(files[0]);
    if (!tunnel.ok()) return CommandFailed("leaks", tunnel.error().Message());
    if (live.simulated.empty()) live.simulated = files[0];
    auto machine = ReadMachine(*tunnel, live);
    if (!machine.ok()) return CommandFailed("leaks", machine.error().Message());
    if (!machine->reading.running) {
      return CommandFailed("leaks", "tunnel " + *tunnel + " is not running");
    }
    not_judged = simulation::OtherFilterCount(machine->network);
    rows = simulation::LiveLeakMatrix(*config, probes, *machine, LiveServiceSid(*tunnel));
  } else {
    rows = network ? simulation::LeakMatrix(*config, probes, *network)
                   : simulation::LeakMatrix(*config, probes);
  }
  if (!rows.ok()) {
    std::fprintf(stderr, "%s\n", rows.error().Message().c_str());
    return 1;
  }
  const std::string text = json ? simulation::LeakMatrixJson(*rows, not_judged)
                                : simulation::LeakMatrixText(*rows, not_judged);
  std::fputs(text.c_str(), stdout);
  return fail_on_leak && simulation::LeakCount(*rows) > 0 ? 1 : 0;
}

}  // namespace orvel::tools::tunnelconf
