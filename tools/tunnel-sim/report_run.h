// tunnel-sim CONFIG --report FILE [--changes FILE]: the system report (see
// simulation/system_report.h) of the tunnel once it is up, and again after
// each network change, on the simulated machine's starting network (by
// default the one the Wine runs' stand-ins have, so the two can be compared
// line by line).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "simulation/simulated_windows.h"

namespace orvel::tunnel_sim {

class reportRun {
 public:
  // `changes` names a file of control lines (empty: none): a line of the
  // starting machine (stale-address) is applied before the service starts,
  // every other one once the tunnel is up, one step each.
  reportRun(simulation::SimulatedWindows& win, std::string report_path, std::string changes_path);

  // Before Run: the changes that belong to the starting network, and
  // the service SID in the process token as Windows gives it to the
  // tunnel's service.
  Status Prepare(const std::string& tunnel_name);

  // Once the service runs: writes "step 0: up" and the report, then for
  // each change "step N: COMMAND" and the report once the tunnel has done
  // what it does about it.
  Status WhileUp();

 private:
  std::string report() const;
  // Waits until the report has not changed for a while (bounded).
  std::string settled() const;

  simulation::SimulatedWindows& win_;
  std::string report_path_;
  std::string changes_path_;
  std::vector<std::string> later_;
};

}  // namespace orvel::tunnel_sim
