/*
 * Runs a seeded chaos simulation on one parsed configuration, optionally with one injected fault,
 * and prints its summary. Bad options end in the usage text, while configuration errors and failed
 * runs return 1.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "conf/parser.h"
#include "conf/storage.h"
#include "options.h"
#include "simulation/chaos.h"

namespace orvel::tunnel_sim {

int ChaosMode(const Options& o, const std::string& text, const std::string& base) {
  if (o.chaos_events <= 0) return Usage();
  auto name = conf::NameFromPath(base);
  auto config = name.ok() ? conf::FromWgQuick(text, *name) : Result<conf::Config>(name.error());
  if (!config.ok()) {
    std::fprintf(stderr, "%s\n", config.error().Message().c_str());
    return 1;
  }
  std::optional<simulation::ChaosFault> fault;
  if (!o.fail.empty()) {
    // "X#3" means the third X and plain "X" the first. For "X#abc" atoi yields 0, which the check
    // below turns into a usage error.
    const size_t hash = o.fail.find('#');
    fault = simulation::ChaosFault{
        o.fail.substr(0, hash),
        hash == std::string::npos ? 1 : std::atoi(o.fail.c_str() + hash + 1), 31};
    if (fault->occurrence <= 0) return Usage();
  }
  auto report =
      simulation::RunChaos(*config, *o.chaos_seed, o.chaos_events, fault ? &*fault : nullptr);
  if (!report.ok()) {
    std::printf("chaos: %s\n", report.error().Message().c_str());
    return 1;
  }
  std::fputs(simulation::ChaosSummary(*report).c_str(), stdout);
  // A requested fault that never fired fails the run even without a violation.
  const bool fired = !fault || report->fault_fired_event != 0;
  return report->violation.empty() && fired ? 0 : 1;
}

}  // namespace orvel::tunnel_sim
