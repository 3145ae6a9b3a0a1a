// A week of network churn in a short run: while the tunnel is up, a seeded
// schedule of what real machines do to their network, with the tunnel's
// promises checked after every event.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/result.h"
#include "conf/config.h"

namespace orvel::simulation {

struct ChaosReport {
  uint64_t seed = 0;
  int events = 0;
  std::map<std::string, int> by_kind;
  int checks_passed = 0;
  size_t highest_threads = 0;
  size_t highest_registrations = 0;
  // The first broken promise, with the event it followed (1-based); empty
  // when every check passed.
  std::string violation;
  int violation_event = 0;
};

// Brings `config` up, runs `events` events of the schedule `seed`, then
// stops the tunnel. An error only when the tunnel never came up.
Result<ChaosReport> RunChaos(const conf::Config& config, uint64_t seed, int events);

// The summary, its last line "chaos: N events, 0 violations" or the first
// violation with the seed and event number to replay it.
std::string ChaosSummary(const ChaosReport& report);

}  // namespace orvel::simulation
