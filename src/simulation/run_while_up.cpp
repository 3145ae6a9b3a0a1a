/*
 * Runs the service on a thread of its own while the calling thread polls every 2 ms for its
 * result, the simulated process's exit code and the states it reports. The first running state
 * seen that accepts a stop leads to the callback and then to the stop; passing the start deadline
 * leads to the stop as well. Once Run has returned, the thread is joined and the last reported
 * state decides the result. An exit or a hang ends the program instead.
 */
#include "simulation/run_while_up.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/queue.h"
#include "platform/service/service_dispatcher.h"
#include "tunnel/service.h"
#include "tunnel/shutdown_watchdog.h"

namespace orvel::simulation {
namespace {

using steady = std::chrono::steady_clock;

// How long a stop runs in real time before a manual clock is moved on.
constexpr auto kStopGrace = std::chrono::seconds(5);

// Leaves without joining the runner or running destructors, because Run may still be using the
// machine. _Exit need not flush streams, so the line is flushed first.
[[noreturn]] void endHung(const std::string& why) {
  std::printf("stopped: %s\n", why.c_str());
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace

Status RunWhileUp(SimulatedWindows& win, const std::string& path,
                  const std::function<void()>& while_up, const RunBounds& bounds) {
  auto finished = std::make_shared<Queue<Status>>(1);
  std::thread runner([&win, path, finished] { finished->Send(tunnel::Run(path, win.System())); });
  const auto give_up = steady::now() + bounds.real_time;
  bool ran = false, stop_sent = false, clock_moved = false;
  std::optional<Error> not_set_up;
  steady::time_point stop_at{};
  std::optional<Status> result;
  while (!result) {
    if (auto status = finished->TryReceive()) {
      result = *status;
      break;
    }
    if (auto code = win.exit.Code()) {
      endHung(*code == tunnel::kShutdownTimeoutExitCode
                  ? "the shutdown watchdog ended the process with exit code " +
                        std::to_string(*code)
                  : "the process ended with exit code " + std::to_string(*code));
    }
    const auto attempts = win.scm.Attempts();
    // `ran` lets the callback run at most once, and a stop sent after the deadline closes this
    // branch, so a late start still counts as not having come up.
    if (!ran && !stop_sent && !attempts.empty() &&
        attempts.back().State == platform::kServiceRunning &&
        (attempts.back().Accepts & platform::kAcceptStop) != 0) {
      ran = true;
      // Running is reported once the first family is set up; the other
      // may still be on its way.
      if (win.WaitForFamiliesSetUp(give_up)) {
        win.stack.WaitForNotifications();
        while_up();
      } else {
        not_set_up = Error("the interface watcher did not finish setting up every family within " +
                           std::to_string(bounds.real_time.count()) + " s");
      }
    }
    // Tried again in each round until Control returns 0. Both limits below count from that moment:
    // with the default bounds a manual clock moves after 5 s, and the hang is declared after 60 s.
    if ((ran || steady::now() > give_up) && !stop_sent) {
      stop_sent = win.scm.Control(platform::kControlStop) == 0;
      if (stop_sent) stop_at = steady::now();
    }
    if (stop_sent) {
      if (bounds.advance_clock && !clock_moved && steady::now() > stop_at + kStopGrace) {
        clock_moved = true;
        // Moved once, by the sum of both timeouts, so the watchdog's wait and its stack dump's
        // wait are both covered by one step.
        bounds.advance_clock(tunnel::kShutdownTimeout + tunnel::kStackDumpTimeout);
      }
      if (steady::now() > stop_at + bounds.real_time) {
        endHung("the stop did not end within " + std::to_string(bounds.real_time.count()) + " s");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  runner.join();
  if (!ran) {
    if (!result->ok()) return Errorf("the tunnel did not come up: %w", result->error());
    return Error("the tunnel did not come up");
  }
  if (not_set_up) return *not_set_up;
  const auto attempts = win.scm.Attempts();
  if (attempts.empty() || attempts.back().State != platform::kServiceStopped) {
    return Error("the service reported no stopped state");
  }
  if (attempts.back().Win32ExitCode != 0) {
    return Error("the stop ended with exit code " + std::to_string(attempts.back().Win32ExitCode) +
                 ", service-specific " + std::to_string(attempts.back().ServiceSpecificExitCode));
  }
  return Ok();
}

}  // namespace orvel::simulation
