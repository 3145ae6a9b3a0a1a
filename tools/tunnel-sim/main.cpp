// tunnel-sim [options] CONFIG: runs the tunnel service's own code, from Run
// through the service manager to the stop sequence, against the simulated
// Windows for one configuration file, and shows what it did.
//
//   --at-boot         the manager started the service at boot
//   --no-ipv6         only the IPv4 interface appears
//   --no-interfaces   no IP interface appears (the watcher's one-minute
//                     timeout fires, on a clock that runs 30 times fast)
//   --allow-scripts   the administrator allows script commands
//   --fail CALL[#N]   fails the N-th (default first) call of CALL once; with
//                     --chaos, the N-th from the middle of the run on
//   --list-calls      names the calls a clean run makes, and exits (not
//                     with --fail)
//   --for SECONDS     stops the service after that long (default: Ctrl-C)
//   --stop            stops the service as soon as it has started
//   --report FILE     writes the system report once the tunnel is up, on the
//                     starting network of the Wine runs, then stops the
//                     service (see report_run.h)
//   --changes FILE    with --report: the network changes, one control line
//                     each, with a report after each
//
// The last line tells how the run ended: "stopped: exit code N,
// service-specific M, left behind: X" (N is 777 when the shutdown watchdog
// ended the process; X is what remains once the process has ended), or
// "not started: " and the reason. A --fail whose call never came is named
// on a line "fault not fired: CALL" before it. Exit status 0 only for a run
// that stopped and left nothing behind, with its fault injected.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/logger.h"
#include "base/queue.h"
#include "base/utf.h"
#include "conf/parser.h"
#include "conf/storage.h"
#include "platform/libraries/sim/wireguard_driver_image.h"
#include "report_run.h"
#include "ringlog_tool.h"
#include "ringlogger/global_logger.h"
#include "simulation/chaos.h"
#include "simulation/simulated_windows.h"
#include "tunnel/deterministic_guid.h"

namespace {

using namespace orvel;

std::atomic<bool> g_interrupted{false};
extern "C" void onInterrupt(int) { g_interrupted.store(true); }

// The system clock with every wait shortened, for the demonstration of a
// timeout that would otherwise take a minute.
class fastClock final : public platform::Clock {
 public:
  explicit fastClock(int factor) : factor_(factor) {}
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

class stdoutSink final : public ringlogger::ByteSink {
 public:
  ringlogger::WriteResult Write(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    return {bytes.size(), Ok()};
  }
};

struct Options {
  bool at_boot = false, no_ipv6 = false, no_interfaces = false, allow_scripts = false;
  bool list_calls = false, stop_at_once = false;
  int for_seconds = -1;
  std::optional<uint64_t> chaos_seed;
  int chaos_events = 10000;
  std::string fail;
  std::string config;
  std::string report, changes;
};

int usage() {
  std::fprintf(stderr,
               "usage: tunnel-sim [--at-boot] [--no-ipv6] [--no-interfaces] [--allow-scripts]\n"
               "                  [--fail CALL[#N]] [--list-calls] [--for SECONDS | --stop] "
               "CONFIG\n"
               "       tunnel-sim CONFIG --report FILE [--changes FILE]\n"
               "       tunnel-sim CONFIG --chaos SEED [--events N] [--fail CALL[#N]]\n");
  return 2;
}

std::string addressText(uint16_t family, const std::array<uint8_t, 16>& bytes) {
  return family == platform::sim::kFamilyIPv6
             ? conf::IPAddress::FromIPv6(bytes).String()
             : conf::IPAddress::FromIPv4({bytes[0], bytes[1], bytes[2], bytes[3]}).String();
}

void printSystem(tunnel::SimulatedWindows& win) {
  std::printf("--- what the tunnel put on the system ---\n");
  for (const auto& a : win.driver.OpenAdapters()) {
    std::printf("adapter %s (%s) GUID %s LUID 0x%016llx, %s\n", a.name.c_str(),
                a.tunnel_type.c_str(), tunnel::GuidString(a.guid).c_str(),
                static_cast<unsigned long long>(a.luid), a.state == 1 ? "up" : "down");
    if (!a.configuration) continue;
    const auto& image = *a.configuration;
    std::printf("  driver configuration: listen port %u, %zu peer(s)\n", image.listen_port,
                image.peers.size());
    for (const auto& peer : image.peers) {
      std::string endpoint = "none";
      if (peer.endpoint.family != 0) {
        endpoint = addressText(peer.endpoint.family, peer.endpoint.address) + ":" +
                   std::to_string(peer.endpoint.port);
      }
      std::printf("  peer: endpoint %s, keepalive %u, allowed IPs:", endpoint.c_str(),
                  peer.persistent_keepalive);
      for (const auto& ip : peer.allowed_ips) {
        std::printf(" %s/%u", addressText(ip.family, ip.address).c_str(), ip.cidr);
      }
      std::printf("\n");
    }
  }
  for (const auto& a : win.driver.OpenAdapters()) {
    for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
      const char* name = family == platform::kAfInet ? "v4" : "v6";
      const auto ip = win.stack.IpInterface(a.luid, family);
      if (!ip) {
        std::printf("%s: no interface\n", name);
        continue;
      }
      std::printf("%s: interface metric %u, MTU %u\n", name, ip->metric, ip->nl_mtu);
      // Only what the tunnel made: Windows' own rows (link-local, multicast,
      // each address's host and subnet routes) are the system's.
      for (const auto& row : win.stack.Addresses(a.luid, family)) {
        if (platform::MadeBySystem(row)) continue;
        std::printf("  address %s/%u\n", addressText(family, row.address.bytes).c_str(),
                    row.on_link_prefix_length);
      }
      for (const auto& row : win.stack.Routes(a.luid, family)) {
        if (platform::MadeBySystem(row)) continue;
        std::printf("  route %s/%u via %s metric %u\n",
                    addressText(family, row.destination.prefix.bytes).c_str(),
                    row.destination.prefix_length, addressText(family, row.next_hop.bytes).c_str(),
                    row.metric);
      }
      if (const auto dns = win.stack.Dns(a.luid, family)) {
        std::string servers, search;
        for (const auto& d : dns->servers) servers += " " + d;
        for (const auto& d : dns->search) search += " " + d;
        std::printf("  DNS servers:%s%s\n", servers.empty() ? " none" : servers.c_str(),
                    search.empty() ? "" : ("; search:" + search).c_str());
      }
    }
  }
  const auto filters = win.wfp.Filters();
  std::printf("filters: %zu\n", filters.size());
  for (const auto& f : filters) {
    std::printf("  %s\n", Utf16ToUtf8(f.displayData.name).c_str());
  }
  std::fflush(stdout);
}

// How one run ended, as far as the service manager could tell.
struct runOutcome {
  // Run's error, when the service could not run or never started.
  std::optional<Error> run_error;
  // Every status the service tried to report.
  std::vector<platform::ServiceStatus> attempts;
  // Set when the shutdown watchdog ended the process.
  std::optional<uint32_t> watchdog_exit;
};

bool acceptsStop(const platform::ServiceStatus& s) {
  return s.State == platform::kServiceRunning && (s.Accepts & platform::kAcceptStop) != 0;
}

// Runs the service once. `on_running` is called once the service runs and
// accepts a stop; the service is stopped when it returns. Ends when Run
// returns, or when the shutdown watchdog ends the process (Run's task then
// hangs, and the caller ends the whole program).
runOutcome runService(tunnel::SimulatedWindows& win, const std::string& path,
                      const std::function<void()>& on_running) {
  auto finished = std::make_shared<Queue<Status>>(1);
  std::thread runner([&win, path, finished] { finished->Send(tunnel::Run(path, win.System())); });
  runOutcome outcome;
  bool running = false, stop_sent = false;
  for (;;) {
    if (auto status = finished->TryReceive()) {
      runner.join();
      if (!status->ok()) outcome.run_error = status->error();
      break;
    }
    if (auto code = win.exit.Code()) {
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
      stop_sent = win.scm.Control(platform::kControlStop) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.attempts = win.scm.Attempts();
  return outcome;
}

std::string joinedLeft(const std::vector<std::string>& left) {
  if (left.empty()) return "nothing";
  std::string text;
  for (const std::string& l : left) text += (text.empty() ? "" : ", ") + l;
  return text;
}

// The last lines of a run, and the program's exit status: 0 only when the
// service ran, stopped by itself, and left nothing behind, and the fault
// asked for (if any) was injected.
int finalLines(tunnel::SimulatedWindows& win, const runOutcome& outcome, const std::string& fail) {
  int status = 0;
  if (!fail.empty() && win.faults.Fired() == 0) {
    std::printf("fault not fired: %s\n", fail.c_str());
    status = 1;
  }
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

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--at-boot")
      o.at_boot = true;
    else if (a == "--no-ipv6")
      o.no_ipv6 = true;
    else if (a == "--no-interfaces")
      o.no_interfaces = true;
    else if (a == "--allow-scripts")
      o.allow_scripts = true;
    else if (a == "--list-calls")
      o.list_calls = true;
    else if (a == "--stop")
      o.stop_at_once = true;
    else if (a == "--fail" && i + 1 < argc)
      o.fail = argv[++i];
    else if (a == "--chaos" && i + 1 < argc)
      o.chaos_seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--events" && i + 1 < argc)
      o.chaos_events = std::atoi(argv[++i]);
    else if (a == "--report" && i + 1 < argc)
      o.report = argv[++i];
    else if (a == "--changes" && i + 1 < argc)
      o.changes = argv[++i];
    else if (a == "--for" && i + 1 < argc)
      o.for_seconds = std::atoi(argv[++i]);
    else if (!a.empty() && a[0] != '-' && o.config.empty())
      o.config = a;
    else
      return usage();
  }
  if (o.config.empty() || (!o.changes.empty() && o.report.empty())) return usage();
  if (o.list_calls && !o.fail.empty()) {
    std::fprintf(stderr,
                 "tunnel-sim: --fail cannot be used with --list-calls, which lists the calls of "
                 "a clean run\n");
    return 2;
  }
  std::ifstream file(o.config);
  if (!file) {
    std::fprintf(stderr, "tunnel-sim: cannot read %s\n", o.config.c_str());
    return 2;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string base = o.config.substr(o.config.find_last_of('/') + 1);

  if (o.chaos_seed) {
    if (o.chaos_events <= 0) return usage();
    auto name = conf::NameFromPath(base);
    auto config =
        name.ok() ? conf::FromWgQuick(text.str(), *name) : Result<conf::Config>(name.error());
    if (!config.ok()) {
      std::fprintf(stderr, "%s\n", config.error().Message().c_str());
      return 1;
    }
    std::optional<simulation::ChaosFault> fault;
    if (!o.fail.empty()) {
      const size_t hash = o.fail.find('#');
      fault = simulation::ChaosFault{
          o.fail.substr(0, hash),
          hash == std::string::npos ? 1 : std::atoi(o.fail.c_str() + hash + 1), 31};
      if (fault->occurrence <= 0) return usage();
    }
    auto report =
        simulation::RunChaos(*config, *o.chaos_seed, o.chaos_events, fault ? &*fault : nullptr);
    if (!report.ok()) {
      std::printf("chaos: %s\n", report.error().Message().c_str());
      return 1;
    }
    std::fputs(simulation::ChaosSummary(*report).c_str(), stdout);
    const bool fired = !fault || report->fault_fired_event != 0;
    return report->violation.empty() && fired ? 0 : 1;
  }
  const std::string path = "C:\\Program Files\\Orvel\\" + base;
  tunnel::SetFixedGUIDMode(true);

  if (o.list_calls) {
    ProcessLogger::Get().SetOutput([](std::string_view) {});
    tunnel::SimulatedWindows win(platform::SystemClock());
    win.allow_scripts = true;
    win.AddConfig(path, text.str());
    win.UseNetworkStack();
    (void)runService(win, path, [] {});
    std::set<std::string> seen;
    for (const std::string& call : win.faults.Calls()) {
      const std::string name = call.substr(0, call.rfind('#'));
      if (seen.insert(name).second) std::printf("%s\n", name.c_str());
    }
    return 0;
  }

  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  fastClock fast(30);
  platform::Clock& clock =
      o.no_interfaces ? static_cast<platform::Clock&>(fast) : platform::SystemClock();
  tunnel::SimulatedWindows win(clock);
  win.started_at_boot = o.at_boot;
  win.allow_scripts = o.allow_scripts;
  win.families = o.no_interfaces ? std::vector<uint16_t>{}
                 : o.no_ipv6     ? std::vector<uint16_t>{2}
                                 : std::vector<uint16_t>{2, 23};
  win.AddConfig(path, text.str());
  win.UseNetworkStack();
  if (!o.fail.empty()) {
    const size_t hash = o.fail.find('#');
    const int occurrence = hash == std::string::npos ? 1 : std::atoi(o.fail.c_str() + hash + 1);
    win.faults.FailOnce(o.fail.substr(0, hash), occurrence, 31);
  }
  std::optional<tunnel_sim::reportRun> report;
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
    for (const char* call : tunnel::SimulatedWindows::kRingLogCalls) {
      if (auto injected = win.faults.Enter(call)) return *injected;
    }
    ORVEL_RETURN_IF_ERROR(ringlogger::InitGlobalLogger(log_file, "TUN"));
    follower = std::thread([&] {
      const ringlog_tool::ToolEnv env{ringlogger::RingloggerEnv::System(), &out, &out,
                                      &stop_follow};
      ringlog_tool::RunRinglog({"follow", log_file}, env);
    });
    return Ok();
  };

  const runOutcome outcome = runService(win, path, [&] {
    // Let the follower catch up before the summary.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (report) {
      if (Status written = report->WhileUp(); !written.ok()) report_error = written.error();
      return;
    }
    printSystem(win);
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
    const int status = finalLines(win, outcome, o.fail);
    ::unlink(log_file.c_str());
    ::rmdir(dir);
    std::_Exit(status);
  }
  stop_follow.store(true);
  if (follower.joinable()) follower.join();
  if (report_error) std::printf("report: %s\n", report_error->Message().c_str());
  int status = finalLines(win, outcome, o.fail);
  if (report_error) status = 1;
  ::unlink(log_file.c_str());
  ::rmdir(dir);
  return status;
}
