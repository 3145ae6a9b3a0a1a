// A week of network churn in a short run: while the tunnel is up, a seeded
// schedule of what real machines do to their network, with the tunnel's
// promises checked after every event.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "conf/config.h"

namespace orvel::simulation {

// A fault for the middle of a run: the `occurrence`-th call of `call`
// from that point on fails with the Windows error `code`.
struct ChaosFault {
  std::string call;
  int occurrence = 1;
  uint32_t code = 31;
};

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
  // With a fault: the event it was armed before, the event after which it
  // had fired (0: it never came), whether the service then left the
  // running state (the run ends there), and what the service logged from
  // the moment it was armed.
  std::string fault;
  int fault_event = 0;
  int fault_fired_event = 0;
  bool fault_stopped_service = false;
  size_t fault_log_from = 0;
  std::vector<std::string> fault_log;
  // How the final stop ended: its exit code, or why it did not end.
  std::string stop;
};

// Brings `config` up, runs `events` events of the schedule `seed` (with
// `fault` injected once in the middle), then stops the tunnel, which must
// end with exit code 0 and leave nothing behind. An error only when the
// tunnel never came up.
Result<ChaosReport> RunChaos(const conf::Config& config, uint64_t seed, int events,
                             const ChaosFault* fault = nullptr);

// The summary, its last line "chaos: N events, 0 violations" or the first
// violation with the seed and event number to replay it.
std::string ChaosSummary(const ChaosReport& report);

}  // namespace orvel::simulation
