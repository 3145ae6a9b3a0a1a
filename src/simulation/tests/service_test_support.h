// A tunnel service running on the simulated Windows, with its log caught.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "platform/time/sim/manual_clock.h"
#include "simulation/simulated_windows.h"
#include "tunnel/service.h"

namespace orvel::tunnel {

using simulation::scriptedWatcher;
using simulation::SimulatedWindows;

inline constexpr const char* kPath = "C:\\Program Files\\Orvel\\demo.conf";

// An empty `peers` selects the default peer, so passing "" cannot give a text without peers.
// `interface_extra` sits before the peers, which keeps its keys inside the [Interface] section.
inline std::string configText(std::string interface_extra = "", std::string peers = "") {
  if (peers.empty()) {
    peers =
        "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
        "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = 192.0.2.1:51820\n";
  }
  return "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
         "Address = 10.0.0.2/32\nDNS = 10.0.0.1\n" +
         interface_extra + "\n" + peers;
}

class ServiceTest : public ::testing::Test {
 protected:
  // Log lines and watcher events go into one list, so a test can check the order of an event
  // against a log line.
  void SetUp() override {
    ProcessLogger::Get().SetPrefix("");
    ProcessLogger::Get().SetOutput([this](std::string_view line) { addLine(std::string(line)); });
    win_.on_event = [this](const std::string& event) { addLine("<watcher " + event + ">"); };
  }
  void TearDown() override {
    if (runner_.joinable()) {
      // A test that failed early leaves the service running: stop it.
      win_.scm.Control(platform::kControlStop);
      // Destroying a std::thread that is still joinable ends the process, so the join must happen
      // before the fixture goes.
      runner_.join();
    }
    // The sink captures `this`, so it is removed before the fixture dies, and after the join so
    // that the service's last lines still reach lines_.
    ProcessLogger::Get().SetOutput(nullptr);
    ProcessLogger::Get().SetPrefix("");
  }

  void addLine(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    added_.notify_all();
  }

  // Blocks until `count` lines start with `prefix`.
  bool waitForLines(const std::string& prefix, int count) {
    std::unique_lock lock(mutex_);
    // Counts the whole list at each wake, so lines added before the call count too. Gives false
    // after 20 s.
    return added_.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::count_if(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) >= count;
    });
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  bool logged(const std::string& line) {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  // Position of the first line equal to `line`, or -1.
  int position(const std::string& line) {
    const auto all = lines();
    auto it = std::find(all.begin(), all.end(), line);
    // -1 sorts before each real position, so `position(a) < position(b)` also holds when `a` was
    // never logged; check for presence as well.
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }

  int countStartingWith(const std::string& prefix) {
    const auto all = lines();
    return static_cast<int>(std::count_if(
        all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  void start(std::string text = configText()) {
    win_.AddConfig(kPath, std::move(text));
    launch();
  }

  // Runs the service for whatever configuration the store holds.
  void launch() {
    // runner_ must not be joinable here: assigning over a running std::thread ends the process.
    runner_ = std::thread([this] {
      Status result = tunnel::Run(kPath, win_.System());
      std::lock_guard lock(mutex_);
      result_ = std::move(result);
      added_.notify_all();
    });
  }

  // Waits, at most 20 s of real time, for Run to return; the service must
  // end on its own.
  Status finish() {
    {
      std::unique_lock lock(mutex_);
      // On a timeout runner_ stays joinable, which leaves the stop and the join to TearDown.
      if (!added_.wait_for(lock, std::chrono::seconds(20), [&] { return result_.has_value(); })) {
        return Error("Run did not return within 20 s");
      }
    }
    runner_.join();
    // The thread has ended, so result_ can be read without the lock.
    return *result_;
  }

  bool waitFor(uint32_t state) { return win_.scm.WaitForState(state, std::chrono::seconds(20)); }

  platform::ServiceStatus finalStatus() {
    const auto reports = win_.scm.Reports();
    return reports.empty() ? platform::ServiceStatus{} : reports.back();
  }

  std::vector<std::pair<uint32_t, uint32_t>> states() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& r : win_.scm.Reports()) out.emplace_back(r.State, r.Accepts);
    return out;
  }

  // Members are built in declaration order, so clock_ must stay above win_, whose initializer
  // takes it.
  platform::sim::ManualClock clock_;
  SimulatedWindows win_{clock_};
  // Guards lines_ and result_; added_ is notified when either changes.
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
  std::thread runner_;
  std::optional<Status> result_;
};

}  // namespace orvel::tunnel
