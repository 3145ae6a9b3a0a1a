// Runs the tunnel service on the simulated Windows for as long as a caller
// needs it up.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"
#include "simulation/simulated_windows.h"

namespace orvel::simulation {

struct RunBounds {
  // Real time the service may take to come up, and to stop once asked.
  std::chrono::seconds real_time{60};
  // When the service's clock is a manual one: moves it forward. A stop
  // that has not ended after a moment of real time then gets the clock
  // moved past the shutdown watchdog's timeout, as the real time would.
  std::function<void(std::chrono::nanoseconds)> advance_clock;
};

// Runs the service with the configuration at `path` and calls `while_up`
// once it runs and accepts a stop, every family set up by the interface
// watcher and every notification so far delivered; then stops it and waits
// for Run to return. An error when the service never came up (within
// `bounds.real_time`), when the watcher never finished setting a family up,
// or when the stop ended with an exit code other than 0.
//
// A stop that hangs ends the whole program, as the shutdown watchdog ends
// the service's process: its last line on standard output says so
// ("stopped: the shutdown watchdog ended the process with exit code 777",
// or that the stop did not end within the real-time bound) and the exit
// status is 1. Run's task still uses `win` then, so nothing is returned.
Status RunWhileUp(SimulatedWindows& win, const std::string& path,
                  const std::function<void()>& while_up, const RunBounds& bounds = {});

}  // namespace orvel::simulation
