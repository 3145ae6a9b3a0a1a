/*
 * Puts a simulated Windows together under the tunnel service, hands its parts over as ports and
 * lists what a run leaves behind. The interface is watched in one of two ways: a scripted watcher
 * announces the chosen families without a network, or, after UseNetworkStack, the service's own
 * watcher works on the simulated IP stack and each family set-up is counted. That choice has to be
 * made before the service starts. The filtering engine is set for the whole process from
 * constructor to destructor, so two machines must not overlap.
 */
#include "simulation/simulated_windows.h"

#include <algorithm>

#include "base/logger.h"
#include "base/utf.h"
#include "conf/parser.h"
#include "conf/storage.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/firewall/firewall.h"

namespace orvel::simulation {

// The event list and its mutex are borrowed from the machine, so they must outlive the watcher.
scriptedWatcher::scriptedWatcher(platform::Clock& clock, std::vector<uint16_t> families,
                                 std::vector<std::string>* events, std::mutex* events_mutex)
    : clock_(clock), families_(std::move(families)), events_(events), events_mutex_(events_mutex) {}

scriptedWatcher::~scriptedWatcher() {
  // The timer's callback uses `this`, so a pending one is stopped before the members go away.
  if (watchdog_) watchdog_->Stop();
}

// `on_event` runs with the mutex held, so it must not call Events(), which takes the same mutex
// and would deadlock.
void scriptedWatcher::record(std::string event) {
  std::lock_guard lock(*events_mutex_);
  events_->push_back(std::move(event));
  if (on_event) on_event(events_->back());
}

void scriptedWatcher::Configure(driver::Adapter&, const conf::Config&, uint64_t) {
  record("configure");
  // No families stands for an interface that never appears: nothing is announced, and the error
  // comes after 60 s on the machine's clock, which a manual clock can reach at once.
  if (families_.empty()) {
    watchdog_ = clock_.AfterFunc(std::chrono::seconds(60), [this] {
      errors_.TrySend(interfaceWatcherError{
          services::Error::kCreateNetworkAdapter,
          Error("TCP/IP interface for adapter did not appear after one minute")});
    });
    return;
  }
  for (uint16_t family : families_) started_.TrySend(family);
}

void scriptedWatcher::Destroy(std::optional<std::chrono::nanoseconds>) {
  if (watchdog_) watchdog_->Stop();
  record("destroy");
  firewall::DisableFirewall();
}

Result<std::vector<platform::AddrInfoEntry>> literalResolver::LookupAddrInfo(
    std::string_view host, const platform::AddrInfoHints& hints) {
  // Asked before the host is parsed, so a fault can also fail the lookup of a literal address,
  // which otherwise never reaches `names_`.
  if (faults_ != nullptr) {
    if (auto injected = faults_->Enter("GetAddrInfoW")) return *injected;
  }
  if (std::optional<conf::IPAddress> address = conf::IPAddress::Parse(host)) {
    platform::AddrInfoEntry entry;
    entry.family = address->Is4() ? platform::kAfInet : platform::kAfInet6;
    entry.bytes = address->Bytes16();
    return std::vector<platform::AddrInfoEntry>{entry};
  }
  return names_.LookupAddrInfo(host, hints);
}

// Names services.exe as the parent, as for a process the service manager started.
Result<std::optional<platform::ParentProcessInfo>> startReasonQuery::ParentProcess() {
  return std::optional<platform::ParentProcessInfo>(platform::ParentProcessInfo{0, "services.exe"});
}

Result<uint32_t> startReasonQuery::QueryServiceStartReason(uintptr_t) {
  if (auto injected = faults_.Enter("QueryServiceDynamicInformation")) return *injected;
  return at_boot_() ? services::kStartReasonAuto : kStartReasonDemand;
}

// A starting network that fails to load does not stop construction: the error is kept in
// `network_loaded_`, and callers check it before they run the service. When it loads, the first
// interface becomes `physical`.
SimulatedWindows::SimulatedWindows(platform::Clock& clock_in, const StartingNetwork& starting)
    : clock(clock_in), driver(clock_in) {
  driver.faults = &faults;
  token.faults = &faults;
  config_files_.faults = &faults;
  dpapi_.faults = &faults;
  log_files_.faults = &faults;
  firewall::SetFilteringEngine(wfp);
  // As the launch step sets it for the service.
  tunnel::SetFixedGUIDMode(true);
  // The token holds both privileges with attributes 0, which on Windows means present but not
  // enabled.
  token.SetPrivileges(
      {{token.LuidOf("SeLoadDriverPrivilege"), 0}, {token.LuidOf("SeDebugPrivilege"), 0}});

  Result<LoadedNetwork> loaded = LoadStartingNetwork(stack, starting);
  if (loaded.ok()) {
    interfaces = std::move(*loaded);
    if (!interfaces.interfaces.empty()) physical = interfaces.interfaces.front();
  } else {
    network_loaded_ = loaded.error();
  }
  AllowScripts(false);

  // The ports point at members and the functions set below capture `this`, so the machine must
  // stay in place and outlive the service's run.
  tunnel::ServicePorts ports;
  ports.control = &scm;
  ports.clock = &clock;
  ports.wireguard = &driver;
  ports.driver_log.ring_log_in_use = [] { return false; };
  ports.stacks = &stacks;
  ports.exit = &exit;
  ports.service_query = &start_reason_;
  ports.os_version = &os_version_;
  ports.config_files = &config_files_;
  ports.dpapi = &dpapi_;
  ports.file_security = &config_security_;
  ports.token = &token;
  ports.resolver = &addresses;
  ports.processes = &processes;
  ports.registry = &registry;
  ports.network = &network;
  system_ = std::make_unique<ServiceSystem>(ports);
  machine.started_at_boot = [this] { return system_->boot.StartedAtBoot(); };

  // The ring log on a file in memory, opened by the ring logger's own code
  // once, as the process-wide log is, but not made the process log's
  // output.
  system_->OpenLog = [this]() -> Status {
    // A later call finds the log open and keeps it, so the service can run again on the same
    // machine without a second ring log.
    if (ring_log_) return Ok();
    Result<std::unique_ptr<ringlogger::Ringlogger>> opened = ringlogger::NewRinglogger(
        kRingLogPath, "TUN", ringlogger::RingloggerEnv{&log_files_, &clock, &log_zone_});
    if (!opened.ok()) return opened.error();
    ring_log_ = std::move(opened).value();
    return Ok();
  };
  system_->WatchInterface = [this]() -> Result<std::unique_ptr<interfaceWatcher>> {
    auto watcher = std::make_unique<scriptedWatcher>(clock, families, &events_, &events_mutex_);
    // Handed over when the watcher is made, so a callback set on the machine after that does not
    // reach it.
    watcher->on_event = on_event;
    return std::unique_ptr<interfaceWatcher>(std::move(watcher));
  };
  // The scripted watcher has no network for the checks to look at.
  system_->EvaluateStaticPitfalls = nullptr;
}

// The constructor calls this with false, so a run that needs scripts has to allow them afterwards.
void SimulatedWindows::AllowScripts(bool allowed) {
  registry.SetDword(platform::RegistryRoot::kLocalMachine, "Software\\WireGuard",
                    "DangerousScriptExecution", allowed ? 1 : 0);
}

// Replaces the scripted watcher and the empty pitfall check that the constructor put in.
// `families` is handed to the driver here and read again by WaitForFamiliesSetUp, so set it before
// this call and leave it alone afterwards.
void SimulatedWindows::UseNetworkStack() {
  driver.AttachIpStack(stack, families);
  network_stack_ = true;
  network.family_set_up = [this](uint16_t family) {
    // Counted under the mutex the waiter holds while it tests its condition, so a set-up cannot
    // slip in between the test and the wait.
    std::lock_guard lock(set_up_mutex_);
    ++set_ups_[family];
    set_up_changed_.notify_all();
  };
  network.task_begins = [](std::string_view task) { platform::sim::CallFaults::SetCaller(task); };
  system_->WatchInterface = [this] { return watchInterface(network); };
  system_->EvaluateStaticPitfalls = [this] {
    auto checks = std::make_unique<tunnel::PitfallChecks>(network);
    checks->evaluateStaticPitfalls();
    return checks;
  };
}

// The firewall is disabled while the simulated engine is still the one in use. In the other order
// the call would go to the real system's engine.
SimulatedWindows::~SimulatedWindows() {
  firewall::DisableFirewall();
  firewall::SetFilteringEngine(platform::SystemWfp());
}

void SimulatedWindows::AddConfig(std::string path, std::string text) {
  // An encrypted file is protected for its tunnel's name, as the manager
  // writes it.
  if (path.ends_with(conf::kConfigFileSuffix)) {
    // The name goes into the protection as its description. A path that gives no valid tunnel name
    // keeps its text as it is.
    if (Result<std::string> name = conf::NameFromPath(path); name.ok()) {
      text = platform::sim::FakeDpapi::Protect(text, Utf8ToUtf16(*name).c_str());
    }
  }
  config_security_.AddFile(path, "", config_sddl);
  config_files_.Put(path, std::move(text));
}

std::vector<std::string> SimulatedWindows::Events() const {
  std::lock_guard lock(events_mutex_);
  return events_;
}

size_t SimulatedWindows::FamilySetUps(uint16_t family) const {
  std::lock_guard lock(set_up_mutex_);
  auto it = set_ups_.find(family);
  return it == set_ups_.end() ? 0 : it->second;
}

// The scripted watcher counts no set-ups, so without the network stack there is nothing to wait
// for. Otherwise waits until each family in `families` was set up at least once, and returns false
// if `until` passes first. An empty list is true at once.
bool SimulatedWindows::WaitForFamiliesSetUp(std::chrono::steady_clock::time_point until) const {
  if (!network_stack_) return true;
  std::unique_lock lock(set_up_mutex_);
  return set_up_changed_.wait_until(lock, until, [&] {
    return std::all_of(families.begin(), families.end(),
                       [&](uint16_t family) { return set_ups_.contains(family); });
  });
}

// Covers both sources of late notifications, row writes and the creation of an adapter, so that
// runs make their calls in the same order.
void SimulatedWindows::SettleBeforeReturning() {
  machine.DeliverBeforeWritesReturn();
  driver.after_create = [this] { (void)SettleNetwork(kSettleRounds); };
}

// Callbacks can write rows that cause new notifications, hence the second wait and the rounds. If
// Delivered() goes from 10 to 13 in one round, another follows; if it then stays at 13, the
// network is settled. False means a wait failed or the rounds ran out.
bool SimulatedWindows::SettleNetwork(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    const uint64_t before = stack.Delivered();
    if (!stack.WaitForNotifications()) return false;
    notifications.WaitForCallbacks();
    if (!stack.WaitForNotifications()) return false;
    if (stack.Delivered() == before) return true;
  }
  return false;
}

namespace {

// Adds lines such as "2 v4 route" for what is left on the given adapters, and nothing for a count
// of zero. Routes and addresses are looked up by LUID, and rows the system made do not count.
void countRows(std::vector<std::string>& left, const platform::sim::IpStack& stack,
               const std::vector<platform::sim::WireGuardDriver::AdapterInfo>& adapters) {
  auto count = [&](size_t n, const std::string& what) {
    if (n > 0) left.push_back(std::to_string(n) + " " + what);
  };
  for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
    const std::string name = family == platform::kAfInet ? "v4" : "v6";
    size_t routes = 0, addresses = 0, dns = 0;
    for (const auto& adapter : adapters) {
      for (const platform::RouteRow& r : stack.Routes(adapter.luid, family)) {
        routes += platform::MadeBySystem(r) ? 0 : 1;
      }
      for (const platform::UnicastAddressRow& a : stack.Addresses(adapter.luid, family)) {
        addresses += platform::MadeBySystem(a) ? 0 : 1;
      }
    }
    // DNS settings are kept by interface GUID, also once the interface is
    // gone.
    for (const auto& adapter : adapters) {
      platform::InterfaceGuid interface;
      interface.bytes = adapter.guid.bytes;
      const auto settings = stack.Dns(interface, family);
      dns += settings && (!settings->servers.empty() || !settings->search.empty()) ? 1 : 0;
    }
    count(routes, name + " route");
    count(addresses, name + " address");
    count(dns, name + " DNS setting");
  }
}

}  // namespace

// Changes the machine: the process's sessions and adapters are closed first, so the counts after
// that show only what stays once the process is gone. Open handles are not counted, since they end
// with their process.
std::vector<std::string> SimulatedWindows::OutlivesProcess() {
  // Windows closes the ending process's handles: its engine sessions, with
  // every object a dynamic session added, and its adapters, which the
  // driver removes with their interfaces.
  wfp.EndProcess();
  driver.EndProcess();
  std::vector<std::string> left;
  auto count = [&](size_t n, const char* what) {
    if (n > 0) left.push_back(std::to_string(n) + " " + what);
  };
  countRows(left, stack, driver.CreatedAdapters());
  count(wfp.Providers().size(), "provider");
  count(wfp.Sublayers().size(), "sublayer");
  count(wfp.Filters().size(), "filter");
  count(processes.RunningProcesses(), "script process");
  return left;
}

// Only looks, unlike OutlivesProcess, and therefore also counts adapters, sessions and handles the
// service still has open. An empty list means that none of the counted kinds is left.
std::vector<std::string> SimulatedWindows::LeftBehind() const {
  std::vector<std::string> left;
  auto count = [&](size_t n, const char* what) {
    if (n > 0) left.push_back(std::to_string(n) + " " + what);
  };
  count(driver.OpenAdapters().size(), "adapter");
  countRows(left, stack, driver.CreatedAdapters());
  count(wfp.OpenSessions(), "filtering session");
  count(wfp.Providers().size(), "provider");
  count(wfp.Sublayers().size(), "sublayer");
  count(wfp.Filters().size(), "filter");
  count(static_cast<size_t>(scm.OpenHandles()), "service manager handle");
  count(processes.OpenHandles(), "process handle");
  count(processes.RunningProcesses(), "script process");
  return left;
}

}  // namespace orvel::simulation
