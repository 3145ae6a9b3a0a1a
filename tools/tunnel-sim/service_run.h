// One run of the tunnel service on the simulated Windows, through its
// service manager, and the last lines that tell how it ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "simulation/simulated_windows.h"

namespace orvel::tunnel_sim {

// Set by Ctrl-C (SIGINT) and SIGTERM.
extern std::atomic<bool> g_interrupted;

// How one run ended, as far as the service manager could tell.
struct runOutcome {
  // Run's error, when the service could not run or never started.
  std::optional<Error> run_error;
  // Every status the service tried to report.
  std::vector<platform::ServiceStatus> attempts;
  // Set when the shutdown watchdog ended the process.
  std::optional<uint32_t> watchdog_exit;
};

// Runs the service once. `on_running` is called once the service runs and
// accepts a stop; the service is stopped when it returns. Ends when Run
// returns, or when the shutdown watchdog ends the process (Run's task then
// hangs, and the caller ends the whole program).
runOutcome RunService(simulation::SimulatedWindows& win, const std::string& path,
                      const std::function<void()>& on_running);

// The last lines of a run, and the program's exit status: 0 only when the
// service ran, stopped by itself, and left nothing behind, and the fault
// asked for (if any) was injected.
int FinalLines(simulation::SimulatedWindows& win, const runOutcome& outcome,
               const std::string& fail);

}  // namespace orvel::tunnel_sim
