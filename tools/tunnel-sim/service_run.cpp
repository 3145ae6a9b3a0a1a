/*
 * Drives one service run by polling from the calling thread while the service itself runs on a
 * second one. RunService looks every 5 ms for a returned Run, a watchdog exit and a status that
 * accepts a stop, calls the callback at most once, then sends the stop. Its outcome goes to
 * FinalLines, which turns it into the closing text and the exit status.
 */
#include "service_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "base/queue.h"

namespace orvel::tunnel_sim {

std::atomic<bool> g_interrupted{false};

namespace {

bool acceptsStop(const platform::ServiceStatus& s) {
  return s.State == platform::kServiceRunning && (s.Accepts & platform::kAcceptStop) != 0;
}

std::string joinedLeft(const std::vector<std::string>& left) {
  if (left.empty()) return "nothing";
  std::string text;
  for (const std::string& l : left) text += (text.empty() ? "" : ", ") + l;
  return text;
}

}  // namespace

runOutcome RunService(simulation::SimulatedWindows& win, const std::string& path,
                      const std::function<void()>& on_running) {
  auto finished = std::make_shared<Queue<Status>>(1);
  // The queue is shared and the path copied because a detached thread may outlive this call; win
  // is only referenced, so it has to outlive that thread.
  std::thread runner([&win, path, finished] { finished->Send(tunnel::Run(path, win.System())); });
  runOutcome outcome;
  bool running = false, stop_sent = false;
  for (;;) {
    // Tested before the watchdog, so a Run that has returned is joined even if an exit code is set
    // too.
    if (auto status = finished->TryReceive()) {
      runner.join();
      if (!status->ok()) outcome.run_error = status->error();
      break;
    }
    if (auto code = win.exit.Code()) {
      // This thread may never finish, and joining it would block forever.
      runner.detach();
      outcome.watchdog_exit = code;
      break;
    }
    // What the service tried to report counts, so a report the manager
    // refused does not keep this loop waiting for a state it never sees.
    const auto attempts = win.scm.Attempts();
    if (!running && !attempts.empty() && acceptsStop(attempts.back())) {
      running = true;
      on_running();
    }
    // Ctrl-C before the service runs stops it as soon as it accepts that.
    if ((running || g_interrupted.load()) && !stop_sent) {
      // A refused stop leaves stop_sent false, so it is sent again on the next round.
      stop_sent = win.scm.Control(platform::kControlStop) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.attempts = win.scm.Attempts();
  return outcome;
}

int FinalLines(simulation::SimulatedWindows& win, const runOutcome& outcome,
               const std::string& fail) {
  int status = 0;
  // A requested fault that was never reached fails the run, since the run did not test it.
  if (!fail.empty() && win.faults.Fired() == 0) {
    std::printf("fault not fired: %s\n", fail.c_str());
    status = 1;
  }
  // Searches from the back, so the last stopped status supplies the exit codes.
  const auto stopped = std::find_if(
      outcome.attempts.rbegin(), outcome.attempts.rend(),
      [](const platform::ServiceStatus& s) { return s.State == platform::kServiceStopped; });
  if (outcome.attempts.empty() && !outcome.watchdog_exit) {
    std::printf("not started: %s\n", outcome.run_error ? outcome.run_error->Message().c_str()
                                                       : "the service reported no status");
    std::fflush(stdout);
    return 1;
  }
  uint32_t exit_code = 0, specific = 0;
  if (outcome.watchdog_exit) {
    exit_code = *outcome.watchdog_exit;
    status = 1;
  } else if (stopped != outcome.attempts.rend()) {
    exit_code = stopped->Win32ExitCode;
    specific = stopped->ServiceSpecificExitCode;
  }
  const std::vector<std::string> left = win.OutlivesProcess();
  if (!left.empty()) status = 1;
  std::printf("stopped: exit code %u, service-specific %u, left behind: %s\n", exit_code, specific,
              joinedLeft(left).c_str());
  std::fflush(stdout);
  return status;
}

}  // namespace orvel::tunnel_sim
