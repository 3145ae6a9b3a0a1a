#include "simulation/chaos.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "base/logger.h"
#include "conf/writer.h"
#include "platform/service/service_dispatcher.h"
#include "platform/time/sim/manual_clock.h"
#include "simulation/run_while_up.h"
#include "simulation/simulated_network.h"
#include "simulation/simulated_windows.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::simulation {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

// What the tunnel set on its interface for one family, to compare after a
// re-add.
struct familyState {
  std::vector<std::string> routes;
  std::vector<std::string> addresses;
  std::vector<std::string> dns;
  bool use_automatic_metric = false;
  uint32_t metric = 0;
  uint32_t router_discovery_behavior = 0;
  uint32_t dad_transmits = 0;
  bool operator==(const familyState&) const = default;
};

familyState stateOf(const platform::sim::IpStack& stack, uint64_t luid, uint16_t family) {
  familyState s;
  s.routes = RouteTexts(stack, luid, family);
  s.addresses = AddressTexts(stack, luid, family);
  if (auto dns = stack.Dns(luid, family)) {
    s.dns = dns->servers;
    s.dns.insert(s.dns.end(), dns->search.begin(), dns->search.end());
  }
  if (auto row = stack.IpInterface(luid, family)) {
    s.use_automatic_metric = row->use_automatic_metric;
    s.metric = row->metric;
    s.router_discovery_behavior = row->router_discovery_behavior;
    s.dad_transmits = row->dad_transmits;
  }
  return s;
}

size_t threadCount() {
  std::error_code error;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++n;
  }
  return n;
}

// The interface the default route of `family` leaves by, read from the
// stack's rows by the rule itself rather than by the service's function:
// among the default routes on interfaces that are up, other than the
// tunnel's, the lowest sum of route metric and that interface's metric for
// the family (the first in table order on a tie). 0 when there is none.
uint64_t defaultInterface(platform::sim::IpStack& stack, uint16_t family, uint64_t tunnel) {
  uint64_t found = 0, lowest = 0;
  for (const platform::RouteRow& route : stack.RouteTable(family)) {
    if (route.destination.prefix_length != 0 || route.interface_luid == tunnel) continue;
    const auto link = stack.Interface(route.interface_luid);
    const auto ip = stack.IpInterface(route.interface_luid, family);
    if (!link || link->oper_status != 1 || !ip) continue;
    const uint64_t metric = uint64_t{route.metric} + ip->metric;
    if (found == 0 || metric < lowest) {
      found = route.interface_luid;
      lowest = metric;
    }
  }
  return found;
}

std::string filterName(const platform::WfpFilter& f) {
  return std::string(f.displayData.name.begin(), f.displayData.name.end());
}

platform::SocketAddress address4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  platform::SocketAddress s;
  s.family = kAfInet;
  s.bytes[0] = a;
  s.bytes[1] = b;
  s.bytes[2] = c;
  s.bytes[3] = d;
  return s;
}

// Threads the run may hold above its start once everything has settled:
// timers of the service's clock and the stack's delivery task come and go,
// but nothing may grow with the number of events.
constexpr size_t kThreadMargin = 4;
// The service's log lines, kept from every task that logs.
struct logLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  size_t size() {
    std::lock_guard lock(mutex);
    return lines.size();
  }
};

class chaosRun {
 public:
  chaosRun(SimulatedWindows& win, platform::sim::ManualClock& clock, const conf::Config& config,
           uint64_t seed, const ChaosFault* fault, logLines& log, ChaosReport& report)
      : win_(win),
        clock_(clock),
        config_(config),
        rng_(seed),
        fault_(fault),
        log_(&log),
        report_(report) {}

  void Run(int events) {
    for (const auto& adapter : win_.driver.OpenAdapters()) tunnel_ = adapter.luid;
    // The service reports running while the watcher may still be setting
    // the interface up: the baseline is what it set once that is done.
    if (!settle()) {
      fail(0, "the notifications did not settle at start");
      return;
    }
    for (uint16_t family : families()) baseline_[family] = stateOf(win_.stack, tunnel_, family);
    filters_ = win_.wfp.Filters();
    base_threads_ = threadCount();
    base_callbacks_ = win_.notifications.RegisteredCallbacks();
    base_handles_ = win_.scm.OpenHandles() + static_cast<int>(win_.processes.OpenHandles());
    // The events spread over one week of the service's clock, so its
    // timers fire as they would over that week.
    const std::chrono::nanoseconds between = std::chrono::hours(24 * 7) / events;
    const int fault_event = (events + 1) / 2;
    for (int i = 1; i <= events && report_.violation.empty(); ++i) {
      clock_.Advance(between);
      if (fault_ != nullptr && i == fault_event) injectFault(i);
      const std::string kind = step();
      ++report_.by_kind[kind];
      ++report_.events;
      if (!settle()) {
        fail(i, "the notifications did not settle after " + kind);
        return;
      }
      if (fault_ != nullptr && i >= fault_event && faultEndedTheService(i)) return;
      check(kind, i);
    }
  }

 private:
  std::vector<uint16_t> families() const { return win_.families; }

  bool settle() { return win_.SettleNetwork(SimulatedWindows::kSettleRounds); }

  // Fails the next call of the fault's name, from now on.
  void injectFault(int event) {
    const int occurrence = win_.faults.Count(fault_->call) + fault_->occurrence;
    win_.faults.FailOnce(fault_->call, occurrence, fault_->code);
    report_.fault_event = event;
    report_.fault_log_from = log_->size();
  }

  // Once the fault has fired, whether the service left the running state
  // because of it: then the run ends there, with what it did reported.
  bool faultEndedTheService(int event) {
    if (report_.fault_fired_event == 0 && win_.faults.Fired() > 0) {
      report_.fault_fired_event = event;
    }
    if (report_.fault_fired_event == 0) return false;
    const auto attempts = win_.scm.Attempts();
    if (!attempts.empty() && attempts.back().State == platform::kServiceRunning) return false;
    report_.fault_stopped_service = true;
    return true;
  }
  uint64_t pick(uint64_t n) { return n == 0 ? 0 : rng_() % n; }

  std::string step() {
    switch (pick(7)) {
      case 0: {
        // The physical default route replaced: a new router, another metric.
        const uint16_t family = pick(2) == 0 ? kAfInet : kAfInet6;
        for (const platform::RouteRow& r : win_.stack.Routes(win_.physical, family)) {
          if (r.destination.prefix_length == 0 && !platform::MadeBySystem(r)) {
            (void)win_.stack.RemoveRoute(r);
          }
        }
        platform::RouteRow route = win_.stack.InitializeIpForwardEntry();
        route.interface_luid = win_.physical;
        route.destination.prefix.family = family;
        route.next_hop.family = family;
        if (family == kAfInet) {
          route.next_hop = address4(192, 168, 1, static_cast<uint8_t>(1 + pick(200)));
        } else {
          route.next_hop.bytes[0] = 0xfe;
          route.next_hop.bytes[1] = 0x80;
          route.next_hop.bytes[15] = static_cast<uint8_t>(1 + pick(200));
        }
        route.metric = static_cast<uint32_t>(pick(50));
        (void)win_.stack.AddRoute(route);
        return "default route replaced";
      }
      case 1:
        win_.stack.SetInterfaceMtu(win_.physical,
                                   static_cast<uint32_t>(576 + pick(1500 - 576 + 1)));
        return "physical MTU changed";
      case 2:
        if (uplink_ == 0) {
          uplink_ = win_.stack.AddPhysicalInterface(
              "Wi-Fi", static_cast<uint32_t>(1280 + pick(220)), static_cast<uint32_t>(pick(60)),
              static_cast<uint32_t>(pick(60)));
          return "second uplink appeared";
        }
        win_.stack.RemoveInterface(uplink_);
        uplink_ = 0;
        return "second uplink went";
      case 3: {
        const std::vector<uint16_t> f = families();
        if (f.empty()) return "notification burst";
        const uint16_t family = f[pick(f.size())];
        win_.stack.RemoveIpInterface(tunnel_, family);
        (void)win_.stack.AddIpInterface(tunnel_, family);
        readded_.push_back(family);
        return "tunnel IP interface re-added";
      }
      case 4:
        (void)win_.stack.AddAddress(
            win_.physical, address4(192, 168, 1, static_cast<uint8_t>(100 + pick(150))), 24);
        return "address added to the physical interface";
      default: {
        // Many parameter changes at once, as a flapping link gives.
        const uint32_t mtu = win_.stack.Interface(win_.physical)->mtu;
        for (int i = 0; i < 20; ++i) win_.stack.SetInterfaceMtu(win_.physical, mtu);
        return "notification burst";
      }
    }
  }

  void fail(int event, const std::string& what) {
    if (!report_.violation.empty()) return;
    report_.violation = what;
    report_.violation_event = event;
  }

  void check(const std::string& kind, int event) {
    // The monitor and the watcher work on notification tasks; what they
    // do is done once every notification has been delivered.
    for (uint16_t family : families()) {
      const std::string name = family == kAfInet ? "IPv4" : "IPv6";
      const auto row = win_.stack.IpInterface(tunnel_, family);
      if (!row) {
        fail(event, name + " interface of the tunnel is missing after " + kind);
        return;
      }
      if (config_.Interface.MTU != 0) {
        if (row->nl_mtu != config_.Interface.MTU) {
          fail(event, name + " tunnel MTU " + std::to_string(row->nl_mtu) + ", configured " +
                          std::to_string(config_.Interface.MTU) + " after " + kind);
          return;
        }
      } else if (const uint64_t found = defaultInterface(win_.stack, family, tunnel_)) {
        const int64_t floor = family == kAfInet ? 576 : 1280;
        const int64_t expected =
            std::max<int64_t>(static_cast<int64_t>(win_.stack.Interface(found)->mtu) - 80, floor);
        if (row->nl_mtu != expected) {
          fail(event, name + " tunnel MTU " + std::to_string(row->nl_mtu) + ", expected " +
                          std::to_string(expected) + " after " + kind);
          return;
        }
      }
      if (!(stateOf(win_.stack, tunnel_, family) == baseline_[family])) {
        fail(event, name +
                        " routes, addresses, DNS or interface settings of the tunnel differ "
                        "from those at start after " +
                        kind);
        return;
      }
      ++report_.checks_passed;
    }
    // Every field and condition of every filter, as the engine holds it.
    const std::vector<platform::WfpFilter> filters = win_.wfp.Filters();
    if (filters != filters_) {
      std::string which =
          std::to_string(filters.size()) + " filters, at start " + std::to_string(filters_.size());
      for (size_t i = 0; i < std::min(filters.size(), filters_.size()); ++i) {
        if (!(filters[i] == filters_[i])) {
          which = "filter \"" + filterName(filters_[i]) + "\" differs";
          break;
        }
      }
      fail(event, "the filters changed after " + kind + ": " + which);
      return;
    }
    ++report_.checks_passed;
    size_t threads = threadCount();
    const size_t callbacks = win_.notifications.RegisteredCallbacks();
    report_.highest_threads = std::max(report_.highest_threads, threads);
    report_.highest_registrations = std::max(report_.highest_registrations, callbacks);
    // Notification deliveries run on short-lived tasks, and a task that has
    // finished its callback takes a moment more to end (longer under the
    // sanitizers): give them a bounded time to go. What must not happen is
    // a thread kept per event.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threads > base_threads_ + kThreadMargin && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      threads = threadCount();
    }
    if (threads > base_threads_ + kThreadMargin) {
      fail(event, "threads grew to " + std::to_string(threads) + " from " +
                      std::to_string(base_threads_) + " after " + kind);
      return;
    }
    // The service's own callbacks, not the system registrations they
    // share per kind.
    if (callbacks != base_callbacks_) {
      fail(event, "callback registrations " + std::to_string(callbacks) + ", at start " +
                      std::to_string(base_callbacks_) + " after " + kind);
      return;
    }
    const int handles = win_.scm.OpenHandles() + static_cast<int>(win_.processes.OpenHandles());
    if (handles > base_handles_) {
      fail(event,
           "handles grew to " + std::to_string(handles) + " from " + std::to_string(base_handles_));
      return;
    }
    const auto attempts = win_.scm.Attempts();
    if (attempts.empty() || attempts.back().State != platform::kServiceRunning) {
      fail(event, "the service left the running state after " + kind);
      return;
    }
    ++report_.checks_passed;
  }

  SimulatedWindows& win_;
  platform::sim::ManualClock& clock_;
  const conf::Config& config_;
  std::mt19937_64 rng_;
  const ChaosFault* fault_;
  logLines* log_;
  ChaosReport& report_;
  uint64_t tunnel_ = 0;
  uint64_t uplink_ = 0;
  std::map<uint16_t, familyState> baseline_;
  std::vector<platform::WfpFilter> filters_;
  std::vector<uint16_t> readded_;
  size_t base_threads_ = 0;
  size_t base_callbacks_ = 0;
  int base_handles_ = 0;
};

}  // namespace

Result<ChaosReport> RunChaos(const conf::Config& config, uint64_t seed, int events,
                             const ChaosFault* fault) {
  ChaosReport report;
  report.seed = seed;
  if (fault != nullptr) report.fault = fault->call;
  auto log = std::make_shared<logLines>();
  ProcessLogger::Get().SetOutput([log](std::string_view line) {
    std::lock_guard lock(log->mutex);
    log->lines.emplace_back(line);
  });
  tunnel::SetFixedGUIDMode(true);
  platform::sim::ManualClock clock;
  SimulatedWindows win(clock);
  win.families = {kAfInet, kAfInet6};
  const std::string path = "C:\\Program Files\\Orvel\\" + config.Name + ".conf";
  win.AddConfig(path, conf::ToWgQuick(config));
  win.UseNetworkStack();
  bool up = false;
  RunBounds bounds;
  bounds.advance_clock = [&clock](std::chrono::nanoseconds d) { clock.Advance(d); };
  const Status ran = RunWhileUp(
      win, path,
      [&] {
        up = true;
        chaosRun(win, clock, config, seed, fault, *log, report).Run(events);
      },
      bounds);
  ProcessLogger::Get().SetOutput(nullptr);
  if (!up) return ran.ok() ? Error("the tunnel did not come up") : ran.error();
  {
    std::lock_guard lock(log->mutex);
    if (report.fault_event != 0 && report.fault_log_from <= log->lines.size()) {
      report.fault_log.assign(
          log->lines.begin() + static_cast<std::ptrdiff_t>(report.fault_log_from),
          log->lines.end());
    }
  }
  const auto attempts = win.scm.Attempts();
  report.stop = ran.ok() ? "exit code 0" : ran.error().Message();
  // A fault that stopped the service explains its exit code; otherwise the
  // stop must be clean.
  if (!ran.ok() && !report.fault_stopped_service && report.violation.empty()) {
    report.violation = "the final stop: " + ran.error().Message();
    report.violation_event = report.events;
  }
  if (report.violation.empty()) {
    const std::vector<std::string> left = win.OutlivesProcess();
    if (!left.empty()) {
      report.violation = "left behind after the stop: " + left.front();
      report.violation_event = report.events;
    }
  }
  return report;
}

std::string ChaosSummary(const ChaosReport& r) {
  std::string out = "events by kind:\n";
  for (const auto& [kind, n] : r.by_kind) out += "  " + kind + ": " + std::to_string(n) + "\n";
  out += "checks passed: " + std::to_string(r.checks_passed) + "\n";
  out += "highest thread count: " + std::to_string(r.highest_threads) + "\n";
  out += "highest callback count: " + std::to_string(r.highest_registrations) + "\n";
  if (!r.fault.empty()) {
    if (r.fault_fired_event == 0) {
      out += "fault not fired: " + r.fault + " (armed before event " +
             std::to_string(r.fault_event) + ")\n";
    } else {
      out += "fault injected: " + r.fault + " (armed before event " +
             std::to_string(r.fault_event) + ", fired by event " +
             std::to_string(r.fault_fired_event) + ")\n";
      out += r.fault_stopped_service ? "the service stopped after the fault\n"
                                     : "the service kept running after the fault\n";
    }
    out += "logged from the fault on:\n";
    for (const std::string& line : r.fault_log) out += "  " + line + "\n";
  }
  out += "final stop: " + r.stop + "\n";
  if (r.violation.empty()) {
    out += "chaos: " + std::to_string(r.events) + " events, 0 violations\n";
  } else {
    out += "chaos: violation after event " + std::to_string(r.violation_event) + " (seed " +
           std::to_string(r.seed) + "): " + r.violation + "\n";
  }
  return out;
}

}  // namespace orvel::simulation
