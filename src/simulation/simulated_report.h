// `tunnelconf report` on the simulated machine, for tests and the tool's
// host build: a configuration brought up by the real service code, then
// the report read through the simulated ports' query calls next to the one
// written from the simulated machine's state, while up, after the service's
// process was killed, and after a clean stop.
#pragma once

#include <string>

#include "base/result.h"
#include "simulation/live_report.h"

namespace orvel::simulation {

// The two reports of one moment. `from_state` is what the live reader must
// print: for a tunnel that is not running, with the first line it adds.
struct ReportPair {
  LiveReport live;
  std::string from_state;
};

struct SimulatedReports {
  ReportPair running;
  // The service's process ended without its stop sequence.
  ReportPair killed;
  // A run of its own, stopped by the service manager.
  ReportPair stopped;
};

// `config_text` as the tunnel `tunnel`, on the default starting network.
Result<SimulatedReports> ReportOnSimulatedMachine(const std::string& tunnel,
                                                  const std::string& config_text);

}  // namespace orvel::simulation
