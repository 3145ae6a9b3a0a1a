#include "simulation/run_while_up.h"

#include <chrono>
#include <memory>
#include <thread>

#include "base/queue.h"
#include "platform/service_dispatcher.h"
#include "tunnel/service.h"

namespace orvel::simulation {

Status RunWhileUp(tunnel::SimulatedWindows& win, const std::string& path,
                  const std::function<void()>& while_up) {
  auto finished = std::make_shared<Queue<Status>>(1);
  std::thread runner([&win, path, finished] { finished->Send(tunnel::Run(path, win.System())); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ran = false, stop_sent = false;
  std::optional<Status> result;
  while (!result) {
    if (auto status = finished->TryReceive()) {
      result = *status;
      break;
    }
    const auto attempts = win.scm.Attempts();
    if (!ran && !attempts.empty() && attempts.back().State == platform::kServiceRunning &&
        (attempts.back().Accepts & platform::kAcceptStop) != 0) {
      ran = true;
      win.stack.WaitForNotifications();
      while_up();
    }
    if ((ran || std::chrono::steady_clock::now() > give_up) && !stop_sent) {
      stop_sent = win.scm.Control(platform::kControlStop) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  runner.join();
  if (!ran) {
    if (!result->ok()) return result->error().Wrap("the tunnel did not come up");
    return Error("the tunnel did not come up");
  }
  return Ok();
}

}  // namespace orvel::simulation
