/*
 * Fills the service's table of outside calls with in-memory parts, while configuration parsing,
 * firewall rules and privilege dropping still run through the shared program code. Calls to the
 * driver, the filtering engine and the token pass through wrappers that share one fault plan. The
 * callbacks capture the SimulatedWindows object, so it must outlive the service run that uses it.
 * The filtering engine is process-wide: the constructor installs the simulated one and the
 * destructor puts the system's back.
 */
#include "tunnel/simulated_system.h"

#include "base/logger.h"
#include "conf/parser.h"
#include "conf/storage.h"
#include "elevate/privileges.h"
#include "platform/sim/os_version.h"
#include "services/start_banner.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/firewall/firewall.h"
#include "version/os_info.h"

namespace orvel::tunnel {

scriptedWatcher::scriptedWatcher(platform::Clock& clock, std::vector<uint16_t> families,
                                 std::vector<std::string>* events, std::mutex* events_mutex)
    : clock_(clock), families_(std::move(families)), events_(events), events_mutex_(events_mutex) {}

scriptedWatcher::~scriptedWatcher() {
  // The timer's callback captures this and sends to errors_, so it is stopped before the members
  // are destroyed.
  if (watchdog_) watchdog_->Stop();
}

void scriptedWatcher::record(std::string event) {
  std::lock_guard lock(*events_mutex_);
  events_->push_back(std::move(event));
  // The hook runs with the mutex held, so it must not call SimulatedWindows::Events, which locks
  // the same non-recursive mutex and would deadlock.
  if (on_event) on_event(events_->back());
}

void scriptedWatcher::Configure(driver::Adapter&, const conf::Config&, uint64_t) {
  // Recorded before anything is queued, so a hook on "configure" runs before the service can learn
  // of a ready family.
  record("configure");
  if (families_.empty()) {
    // The minute is counted on the injected clock, so under a manual clock it passes only when the
    // test advances time.
    watchdog_ = clock_.AfterFunc(std::chrono::seconds(60), [this] {
      errors_.TrySend(interfaceWatcherError{
          services::Error::kCreateNetworkAdapter,
          Error("TCP/IP interface for adapter did not appear after one minute")});
    });
    return;
  }
  for (uint16_t family : families_) started_.TrySend(family);
}

void scriptedWatcher::Destroy() {
  if (watchdog_) watchdog_->Stop();
  // Recorded while the firewall is still up, so a hook on "destroy" can inspect the filters before
  // they are removed.
  record("destroy");
  firewall::DisableFirewall();
}

Result<std::vector<platform::AddrInfoEntry>> literalResolver::LookupAddrInfo(
    std::string_view host, const platform::AddrInfoHints& hints) {
  if (std::optional<conf::IPAddress> address = conf::IPAddress::Parse(host)) {
    platform::AddrInfoEntry entry;
    entry.family = address->Is4() ? platform::kAfInet : platform::kAfInet6;
    entry.bytes = address->Bytes16();
    return std::vector<platform::AddrInfoEntry>{entry};
  }
  return names_.LookupAddrInfo(host, hints);
}

SimulatedWindows::SimulatedWindows(platform::Clock& clock_in) : clock(clock_in), driver(clock_in) {
  driver::DriverLogTarget log_target;
  log_target.ring_log_in_use = [] { return false; };
  library_ = std::make_unique<driver::Library>(recorded_driver_, log_target);
  firewall::SetFilteringEngine(recorded_wfp_);
  // Attribute 0 means held but not enabled. The retain flag of DropAllPrivileges concerns only the
  // driver-loading privilege.
  token.SetPrivileges(
      {{token.LuidOf("SeLoadDriverPrivilege"), 0}, {token.LuidOf("SeDebugPrivilege"), 0}});

  system_.control = &scm;
  system_.clock = &clock;
  system_.driver = library_.get();
  system_.stacks = &stacks;
  system_.exit = &exit;
  system_.StartedAtBoot = [this] { return started_at_boot; };
  system_.PrintStarting = [this] {
    platform::sim::OsVersionApi os;
    ProcessLogger::Get().Print(services::StartingBanner(started_at_boot, version::UserAgent(os)));
  };
  system_.OpenLog = [] { return Ok(); };
  system_.LoadFromPath = [this](std::string_view path) -> Result<conf::Config> {
    Result<std::string> name = conf::NameFromPath(path);
    if (!name.ok()) return name.error();
    // The path is matched as an exact string, without folding case or separators. A path that was
    // never added gives Windows error 2, file not found.
    auto it = configs_.find(std::string(path));
    if (it == configs_.end()) return Error::FromWindows(2);
    return conf::FromWgQuick(it->second, *name);
  };
  system_.resolve.resolver = &addresses;
  system_.resolve.clock = &clock;
  system_.resolve.StartedAtBoot = [this] { return started_at_boot; };
  system_.scripts.processes = &processes;
  system_.scripts.clock = &clock;
  system_.scripts.AdminBool = [this](std::string_view name) {
    // Any other setting name reads as false. allow_scripts is read at each call, so a test can set
    // it after construction.
    return name == "DangerousScriptExecution" && allow_scripts;
  };
  system_.DropAllPrivileges = [this](bool retain) {
    return elevate::DropAllPrivileges(recorded_token_, retain);
  };
  system_.EnableFirewall = [](uint64_t luid, bool doNotRestrict,
                              const std::vector<conf::IPAddress>& dns) {
    return firewall::EnableFirewall(luid, doNotRestrict, dns);
  };
  // Passes fixed mode explicitly, so the process-wide switch has no effect and the GUID depends on
  // the tunnel name alone.
  system_.AdapterGUID = [](const conf::Config& config) { return deterministicGUID(config, true); };
  system_.WatchInterface = [this]() -> Result<std::unique_ptr<interfaceWatcher>> {
    // The families and the hook are copied into the watcher here, so changing them later does not
    // affect a watcher that already exists.
    auto watcher = std::make_unique<scriptedWatcher>(clock, families, &events_, &events_mutex_);
    watcher->on_event = on_event;
    return std::unique_ptr<interfaceWatcher>(std::move(watcher));
  };
}

SimulatedWindows::~SimulatedWindows() {
  // Must come before the engine is switched back, or the teardown would go to the real filtering
  // engine and miss the simulated filters.
  firewall::DisableFirewall();
  firewall::SetFilteringEngine(platform::SystemWfp());
}

void SimulatedWindows::AddConfig(std::string path, std::string text) {
  configs_[std::move(path)] = std::move(text);
}

std::vector<std::string> SimulatedWindows::Events() const {
  std::lock_guard lock(events_mutex_);
  return events_;
}

std::vector<std::string> SimulatedWindows::OutlivesProcess() {
  // This changes the simulated engine, so check the live state with LeftBehind before calling it.
  recorded_wfp_.EndProcess();
  return LeftBehind();
}

std::vector<std::string> SimulatedWindows::LeftBehind() const {
  std::vector<std::string> left;
  auto count = [&](size_t n, const char* what) {
    // Zero counts add nothing, which is why an empty list means nothing was left. One session and
    // two filters give "1 filtering session" and "2 filter".
    if (n > 0) left.push_back(std::to_string(n) + " " + what);
  };
  count(driver.OpenAdapters().size(), "adapter");
  count(wfp.OpenSessions(), "filtering session");
  count(wfp.Providers().size(), "provider");
  count(wfp.Sublayers().size(), "sublayer");
  count(wfp.Filters().size(), "filter");
  count(static_cast<size_t>(scm.OpenHandles()), "service manager handle");
  count(processes.OpenHandles(), "process handle");
  return left;
}

}  // namespace orvel::tunnel
