// Runs the tunnel service on the simulated Windows for as long as a caller
// needs it up.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "simulation/simulated_windows.h"

namespace orvel::simulation {

// Runs the service with the configuration at `path` and calls `while_up`
// once it runs and accepts a stop, with every notification so far
// delivered; then stops it and waits for Run to return. An error when the
// service never came up (within a minute).
Status RunWhileUp(tunnel::SimulatedWindows& win, const std::string& path,
                  const std::function<void()>& while_up);

}  // namespace orvel::simulation
