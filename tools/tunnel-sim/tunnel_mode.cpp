#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/fatal.h"
#include "base/result.h"
#include "conf/parser.h"
#include "conf/storage.h"
#include "options.h"
#include "report_run.h"
#include "ringlog_tool.h"
#include "ringlogger/global_logger.h"
#include "service_run.h"
#include "simulation/simulated_windows.h"
#include "system_summary.h"

namespace orvel::tunnel_sim {
namespace {

// Does nothing but set the flag, as little else is allowed in a signal handler; the waiting loops
// poll it.
extern "C" void onInterrupt(int) { g_interrupted.store(true); }

// The system clock with every wait shortened, for the demonstration of a
// timeout that would otherwise take a minute.
class fastClock final : public platform::Clock {
 public:
  explicit fastClock(int factor) : factor_(factor) {}
  // Readings of the time are passed on unscaled. Only waits are divided: with a factor of 30, a
  // wait of 60 seconds ends after 2.
  int64_t UnixNanos() override { return base_.UnixNanos(); }
  std::chrono::nanoseconds Monotonic() override { return base_.Monotonic(); }
  uint64_t TickCount64() override { return base_.TickCount64(); }
  void SleepFor(std::chrono::nanoseconds d) override { base_.SleepFor(d / factor_); }
  std::unique_ptr<platform::Timer> AfterFunc(std::chrono::nanoseconds d,
                                             std::function<void()> callback) override {
    return base_.AfterFunc(d / factor_, std::move(callback));
  }

 private:
  platform::Clock& base_ = platform::SystemClock();
  int factor_;
};

// The follower prints the ring log from a thread of its own while the
// service may end the process from another: a fatal error, or the shutdown
// watchdog. Whoever ends the process takes this lock first and never gives
// it back, so no ring-log line can come after the last line that says how
// the run ended. A function-pointer hook (the fatal-report writer) cannot
// carry a captured lock, hence the one file-wide value.
std::mutex g_output;

class stdoutSink final : public ringlogger::ByteSink {
 public:
  ringlogger::WriteResult Write(std::string_view bytes) override {
    std::lock_guard lock(g_output);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    return {bytes.size(), Ok()};
  }
};

// Stands in front of the ring logger's own fatal-report writer: the report
// still goes into the log, and the follower prints nothing after it, so
// the report on standard error is the run's last line.
void writeFatalReportLast(std::string_view report) {
  g_output.lock();  // never unlocked: the process ends right after
  ringlogger::globalWrite(report);
}

}  // namespace

int TunnelMode(const Options& o, const std::string& path, const std::string& text,
               const std::string& base) {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  fastClock fast(30);
  platform::Clock& clock =
      o.no_interfaces ? static_cast<platform::Clock&>(fast) : platform::SystemClock();
  simulation::SimulatedWindows win(clock, o.network);
  if (!win.NetworkLoaded().ok()) {
    std::printf("not started: the starting network: %s\n",
                win.NetworkLoaded().error().Message().c_str());
    return 1;
  }
  win.started_at_boot = o.at_boot;
  win.AllowScripts(o.allow_scripts);
  win.families = o.no_interfaces ? std::vector<uint16_t>{}
                 : o.no_ipv6     ? std::vector<uint16_t>{2}
                                 : std::vector<uint16_t>{2, 23};
  win.AddConfig(path, text);
  win.UseNetworkStack();
  if (!o.fail.empty()) {
    const size_t hash = o.fail.find('#');
    const int occurrence = hash == std::string::npos ? 1 : std::atoi(o.fail.c_str() + hash + 1);
    win.faults.FailOnce(o.fail.substr(0, hash), occurrence, 31);
  }
  std::optional<reportRun> report;
  std::optional<Error> report_error;
  if (!o.report.empty()) {
    report.emplace(win, o.report, o.changes);
    auto name = conf::NameFromPath(base);
    Status prepared = name.ok() ? report->Prepare(*name) : Status(name.error());
    if (!prepared.ok()) {
      std::printf("not started: %s\n", prepared.error().Message().c_str());
      return 1;
    }
  }

  // The ring log lives in a directory of its own and is followed as it grows.
  char dir_template[] = "/tmp/tunnel-sim.XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  const std::string log_file = std::string(dir) + "/log.bin";
  std::atomic<bool> stop_follow{false};
  std::thread follower;
  stdoutSink out;
  win.System().OpenLog = [&]() -> Status {
    // The calls the simulated system records for the ring log, so that a
    // --fail of one of them happens here too.
    for (const char* call : simulation::SimulatedWindows::kRingLogCalls) {
      if (auto injected = win.faults.Enter(call)) return *injected;
    }
    ORVEL_RETURN_IF_ERROR(ringlogger::InitGlobalLogger(log_file, "TUN"));
    SetFatalReportWriter(writeFatalReportLast);
    follower = std::thread([&] {
      const ringlog_tool::ToolEnv env{ringlogger::RingloggerEnv::System(), &out, &out,
                                      &stop_follow};
      ringlog_tool::RunRinglog({"follow", log_file}, env);
    });
    return Ok();
  };

  const runOutcome outcome = RunService(win, path, [&] {
    // Let the follower catch up before the summary.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (report) {
      if (Status written = report->WhileUp(); !written.ok()) report_error = written.error();
      return;
    }
    PrintSystem(win);
    if (o.stop_at_once) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(o.for_seconds);
    while (!g_interrupted.load() &&
           (o.for_seconds < 0 || std::chrono::steady_clock::now() < until)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (outcome.watchdog_exit) {
    // The watchdog ended the process: nothing else runs, the follower and
    // the hung stop included.
    g_output.lock();  // never unlocked: the process ends below
    const int status = FinalLines(win, outcome, o.fail);
    ::unlink(log_file.c_str());
    ::rmdir(dir);
    std::_Exit(status);
  }
  stop_follow.store(true);
  if (follower.joinable()) follower.join();
  if (report_error) std::printf("report: %s\n", report_error->Message().c_str());
  int status = FinalLines(win, outcome, o.fail);
  if (report_error) status = 1;
  ::unlink(log_file.c_str());
  ::rmdir(dir);
  return status;
}

}  // namespace orvel::tunnel_sim
