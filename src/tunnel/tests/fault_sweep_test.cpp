// Runs the whole service on the simulated Windows once cleanly, lists every
// platform call the run made, then fails each of them once in a run of its
// own. A failure must end the run with the failing call's code and log the
// error once, or be passed over; either way the stop sequence runs to the
// end, the watchdog stays quiet, and nothing is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tunnel/tests/service_test_support.h"

namespace orvel::tunnel {
namespace {

constexpr uint32_t kInjected = 31;  // ERROR_GEN_FAILURE

// The service manager's own protocol calls belong to the plumbing, which
// has no start or stop step of its own to fail.
bool plumbing(const std::string& call) {
  return call.rfind("StartServiceCtrlDispatcherW#", 0) == 0 ||
         call.rfind("RegisterServiceCtrlHandlerExW#", 0) == 0 ||
         call.rfind("SetServiceStatus#", 0) == 0;
}

class FaultSweep : public ServiceTest {
 protected:
  // Runs the service until it stops by itself or, once running, is stopped.
  void runOnce() {
    win_.allow_scripts = true;
    start(configText(
        "PreUp = echo preup\nPostUp = echo postup\nPreDown = echo predown\nPostDown = echo "
        "postdown"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool stop_sent = false;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto reports = win_.scm.Reports();
      if (!reports.empty() && reports.back().State == platform::kServiceStopped) break;
      if (!stop_sent && !reports.empty() && reports.back().State == platform::kServiceRunning &&
          reports.back().Accepts == 5) {
        stop_sent = win_.scm.Control(platform::kControlStop) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner_.join();
  }
};

TEST_F(FaultSweep, CleanRunListsTheCalls) {
  runOnce();
  std::vector<std::string> points;
  for (const std::string& call : win_.faults.Calls()) {
    if (!plumbing(call)) points.push_back(call);
  }
  EXPECT_GT(points.size(), 20u);

  int passed = 0;
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    const std::string name = point.substr(0, point.rfind('#'));
    const int occurrence = std::stoi(point.substr(point.rfind('#') + 1));

    platform::sim::ManualClock clock;
    SimulatedWindows win(clock);
    std::vector<std::string> log;
    std::mutex log_mutex;
    ProcessLogger::Get().SetPrefix("");
    ProcessLogger::Get().SetOutput([&](std::string_view line) {
      std::lock_guard lock(log_mutex);
      log.emplace_back(line);
    });
    win.faults.FailOnce(name, occurrence, kInjected);
    win.allow_scripts = true;
    win.AddConfig(kPath, configText("PreUp = echo preup\nPostUp = echo postup\nPreDown = echo "
                                    "predown\nPostDown = echo postdown"));
    std::optional<Status> result;
    std::thread runner([&] { result = tunnel::Run(kPath, win.System()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool stop_sent = false;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto reports = win.scm.Reports();
      if (!reports.empty() && reports.back().State == platform::kServiceStopped) break;
      if (!stop_sent && !reports.empty() && reports.back().State == platform::kServiceRunning &&
          reports.back().Accepts == 5) {
        stop_sent = win.scm.Control(platform::kControlStop) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    ProcessLogger::Get().SetOutput(nullptr);

    const auto reports = win.scm.Reports();
    ASSERT_FALSE(reports.empty());
    const platform::ServiceStatus final_status = reports.back();
    const std::string injected_text = WindowsErrorText(kInjected);
    int error_lines = 0;
    for (const std::string& line : log) {
      if (line.find(injected_text) != std::string::npos && line.rfind("[demo] Warning: ", 0) != 0) {
        ++error_lines;
      }
    }
    bool ok = true;
    auto check = [&](bool condition, const std::string& what) {
      EXPECT_TRUE(condition) << what;
      ok = ok && condition;
    };
    check(win.faults.Fired() == 1, "the planned failure happened");
    check(final_status.State == platform::kServiceStopped, "stopped");
    check(final_status.Win32ExitCode == 0 || final_status.Win32ExitCode == kInjected,
          "exit code " + std::to_string(final_status.Win32ExitCode));
    if (final_status.Win32ExitCode == kInjected) {
      check(error_lines == 1, "error logged " + std::to_string(error_lines) + " times");
    }
    check(!log.empty() && log.back() == "[demo] Shutting down", "ends with Shutting down");
    check(!win.exit.Code().has_value(), "watchdog quiet");
    // A session whose close failed stays open until the process ends, as
    // on Windows; what counts is what outlives the process.
    const auto left = win.OutlivesProcess();
    std::string left_text;
    for (const auto& l : left) left_text += l + "; ";
    check(left.empty(), "left behind: " + left_text);
    if (ok) ++passed;
  }
  std::printf("fault sweep: %d/%zu\n", passed, points.size());
  RecordProperty("fault_sweep", std::to_string(passed) + "/" + std::to_string(points.size()));
}

}  // namespace
}  // namespace orvel::tunnel
