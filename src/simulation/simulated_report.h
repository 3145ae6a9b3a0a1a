// `tunnelconf report` on the simulated machine, for tests and the tool's
// host build: a configuration brought up by the real service code, then
// the report read through the simulated ports' query calls next to the one
// written from the simulated machine's state, while up, after the service's
// process was killed, and after a clean stop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "simulation/live_network.h"
#include "simulation/live_report.h"
#include "simulation/simulated_windows.h"
#include "simulation/starting_network.h"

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

// `config_text` up as the tunnel `tunnel` on a machine started with
// `network`, read through the simulated ports' query calls as
// ReadLiveMachine reads a machine; `change`, when given, changes the
// machine first (behind the tunnel's back) and the network settles.
// `service_sid`, when given, is the SID of the tunnel's service (else the
// simulated engine's made-up one).
Result<LiveMachine> ReadWhileUp(const std::string& tunnel, const std::string& config_text,
                                const StartingNetwork& network,
                                const std::function<void(SimulatedWindows&)>& change = {},
                                const std::vector<uint8_t>& service_sid = {});

}  // namespace orvel::simulation
