// The tunnel service's outside world, simulated: a service manager, the
// WireGuardNT driver, the filtering engine, the access token, a resolver,
// child processes through /bin/sh, configuration files in memory, and a
// watchdog whose exit is only recorded. Tests, the fault sweep, the
// benchmark and tunnel-sim run the real service code against it.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "conf/storage.h"
#include "driver/wireguard_library.h"
#include "platform/files/sim/config_files.h"
#include "platform/files/sim/file_mapping.h"
#include "platform/files/sim/file_tree.h"
#include "platform/libraries/sim/wireguard_driver.h"
#include "platform/net/sim/ip_stack.h"
#include "platform/net/sim/scripted_resolver.h"
#include "platform/net/sim/wfp_engine.h"
#include "platform/process/sim/process_exit.h"
#include "platform/process/sim/shell_processes.h"
#include "platform/security/sim/dpapi.h"
#include "platform/security/sim/token.h"
#include "platform/service/service_query.h"
#include "platform/service/sim/dispatching_service_manager.h"
#include "platform/service/sim/service_manager.h"
#include "platform/sim/call_faults.h"
#include "platform/system/sim/kernel_modules.h"
#include "platform/system/sim/os_version.h"
#include "platform/system/sim/registry.h"
#include "platform/time/sim/fixed_local_time.h"
#include "ringlogger/ringlogger.h"
#include "services/boot_detection.h"
#include "simulation/default_network.h"
#include "simulation/simulated_network.h"
#include "simulation/starting_network.h"
#include "tunnel/network_environment.h"
#include "tunnel/pitfalls.h"
#include "tunnel/service_system.h"
#include "tunnel/winipcfg/change_notifications.h"

namespace orvel::simulation {

using tunnel::interfaceWatcher;
using tunnel::interfaceWatcherError;
using tunnel::NetworkEnvironment;
using tunnel::ServiceSystem;

// A stand-in for the interface watcher, with the watcher's contract: it
// reports the families in `families` as set up when configured (or, with
// none, the one-minute timeout on the clock), and turns the firewall off
// when destroyed. Tests push their own entries on its queues.
class scriptedWatcher final : public interfaceWatcher {
 public:
  scriptedWatcher(platform::Clock& clock, std::vector<uint16_t> families,
                  std::vector<std::string>* events, std::mutex* events_mutex);
  ~scriptedWatcher() override;

  Queue<interfaceWatcherError>& Errors() override { return errors_; }
  Queue<uint16_t>& Started() override { return started_; }
  void Configure(driver::Adapter& adapter, const conf::Config& conf, uint64_t luid) override;
  void Destroy(std::optional<std::chrono::nanoseconds> pitfalls_by = std::nullopt) override;

  // Called with each event as it is recorded.
  std::function<void(const std::string&)> on_event;

 private:
  void record(std::string event);

  platform::Clock& clock_;
  std::vector<uint16_t> families_;
  std::vector<std::string>* events_;
  std::mutex* events_mutex_;
  Queue<interfaceWatcherError> errors_{2};
  Queue<uint16_t> started_{4};
  std::unique_ptr<platform::Timer> watchdog_;
};

// Answers address texts itself, as GetAddrInfoW does, and host names from
// the script.
class literalResolver final : public platform::Resolver {
 public:
  explicit literalResolver(platform::sim::ScriptedResolver& names,
                           platform::sim::CallFaults* faults = nullptr)
      : names_(names), faults_(faults) {}
  Result<std::vector<platform::AddrInfoEntry>> LookupAddrInfo(
      std::string_view host, const platform::AddrInfoHints& hints) override;

 private:
  platform::sim::ScriptedResolver& names_;
  platform::sim::CallFaults* faults_;
};

// The service manager's answer to why the service started: at boot when
// `at_boot` says so, else on demand; recorded so a run can fail it.
class startReasonQuery final : public platform::ServiceQuery {
 public:
  startReasonQuery(platform::sim::CallFaults& faults, std::function<bool()> at_boot)
      : faults_(faults), at_boot_(std::move(at_boot)) {}
  Result<std::optional<platform::ParentProcessInfo>> ParentProcess() override;
  Result<uint32_t> QueryServiceStartReason(uintptr_t status_handle) override;

 private:
  static constexpr uint32_t kStartReasonDemand = 0x1;
  platform::sim::CallFaults& faults_;
  std::function<bool()> at_boot_;
};

class SimulatedWindows {
 public:
  // The calls recorded for opening the ring log (its file, its size, the
  // mapping and the view); a replacement of System().OpenLog should enter
  // them too.
  static constexpr std::array<const char*, 4> kRingLogCalls = {
      "CreateFileW(log.bin)", "SetEndOfFile", "CreateFileMappingW", "MapViewOfFile"};
  // Where the ring log's file lies in the machine's files.
  static constexpr const char* kRingLogPath = "C:\\Program Files\\Orvel\\Data\\log.bin";

  // Every wait of the service goes through `clock`. The IP stack starts
  // with `network`; whether it could be made is NetworkLoaded().
  explicit SimulatedWindows(platform::Clock& clock,
                            const StartingNetwork& network = DefaultStartingNetwork());
  ~SimulatedWindows();

  // Ok, or why the starting network could not be made (the stack then
  // holds the interfaces before the one refused).
  const Status& NetworkLoaded() const { return network_loaded_; }

  // A configuration file of the in-memory store.
  void AddConfig(std::string path, std::string text);

  // The system the service sees, made from this machine's ports; change
  // its replaceable steps before Run to replace a part.
  ServiceSystem& System() { return *system_; }

  // Whether the administrator allows script commands: the machine's
  // registry value, which the service reads with its own code.
  void AllowScripts(bool allowed);

  // What the tunnel still holds or left on the system while the process
  // lives: open adapters, routes, addresses and DNS settings of its
  // adapters (not the rows Windows made itself), filtering sessions,
  // providers, sublayers, filters, open service-manager and process
  // handles, script processes still running. Empty: nothing.
  std::vector<std::string> LeftBehind() const;

  // Runs the real interface watcher and pitfall checks on the simulated IP
  // stack, where the driver's adapters get their interfaces; the IP
  // interfaces of `families` appear when an adapter is created. Call
  // before Run.
  void UseNetworkStack();

  // What is still there once the process has ended, as on Windows, which
  // closes the process's handles then: a dynamic filtering session's
  // objects and the adapters go with them (so do the handles themselves);
  // routes, addresses and DNS settings the tunnel made, other filtering
  // objects and script processes still running remain.
  std::vector<std::string> OutlivesProcess();

  // Events of the scripted watcher ("configure", "destroy").
  std::vector<std::string> Events() const;

  // With the real watcher: how many set-ups of `family` it has finished.
  size_t FamilySetUps(uint16_t family) const;
  // Waits until the real watcher has finished setting up every family of
  // `families` at least once, or until `until`; false when it has not.
  // The scripted watcher reports its families at once: true.
  bool WaitForFamiliesSetUp(std::chrono::steady_clock::time_point until) const;
  // Every notification of the stack delivered and every callback it
  // started finished, round after round until a round delivers nothing
  // (the callbacks' own writes are notified in turn); false when that does
  // not happen within `rounds`.
  bool SettleNetwork(int rounds);
  // Rounds before the network counts as one that never settles.
  static constexpr int kSettleRounds = 50;
  // Makes the order of a run's calls the same each time: an adapter's
  // creation returns once the network has settled (its IP interfaces seen
  // by the watcher before it is configured), and each write of a row once
  // its notifications are delivered. Call before the service runs.
  void SettleBeforeReturning();

  platform::Clock& clock;
  platform::sim::CallFaults faults;
  platform::sim::DispatchingServiceManager scm{&faults};
  platform::sim::WireGuardDriver driver;
  platform::sim::TokenApi token;
  platform::sim::ScriptedResolver resolver;
  literalResolver addresses{resolver, &faults};
  platform::sim::ShellProcesses processes{&faults};
  platform::sim::RecordingProcessExit exit;
  // The network side: an IP stack with a physical interface, the filtering
  // engine, and what the pitfall checks look at; their calls are recorded
  // in `faults`.
  SimulatedNetwork machine{clock, &faults};
  platform::sim::IpStack& stack = machine.stack;
  platform::sim::SimWfp& wfp = machine.wfp;
  winipcfg::ChangeNotifications& notifications = machine.notifications;
  platform::sim::MemoryRegistry& registry = machine.registry;
  platform::sim::ServiceManager& services = machine.services;
  platform::sim::KernelModules& modules = machine.modules;
  platform::sim::VersionResources& versions = machine.versions;
  NetworkEnvironment& network = machine.env;
  // The interfaces of the starting network, and those network changes add.
  LoadedNetwork interfaces;
  // The first interface of the starting network (0: it has none).
  uint64_t physical = 0;
  platform::sim::FixedThreadStacks stacks{"thread 1 (tunnel):\n\t#0 tunnel+0x10\n\n"};
  bool started_at_boot = false;
  // The security descriptor of every configuration file added from now on,
  // as its text form.
  std::string config_sddl = "O:BAD:PAI(A;;FA;;;SY)(A;;FA;;;BA)";
  // Families the scripted watcher reports when configured.
  std::vector<uint16_t> families = {2, 23};
  // Called with each event of the scripted watcher.
  std::function<void(const std::string&)> on_event;

 private:
  startReasonQuery start_reason_{faults, [this] { return started_at_boot; }};
  platform::sim::OsVersionApi os_version_;
  // The configuration files, read and decrypted by the service's own
  // storage code; their descriptors, judged by its own check.
  platform::sim::MemoryConfigFiles config_files_;
  platform::sim::FakeDpapi dpapi_;
  platform::sim::SimFileTree config_security_;
  // The ring log, opened by the ring logger's own code on a file in memory
  // (once, as the process-wide log is).
  platform::sim::MemoryFileMapping log_files_;
  platform::sim::FixedLocalTime log_zone_{0};
  std::unique_ptr<ringlogger::Ringlogger> ring_log_;
  mutable std::mutex events_mutex_;
  std::vector<std::string> events_;
  bool network_stack_ = false;
  Status network_loaded_ = Ok();
  mutable std::mutex set_up_mutex_;
  mutable std::condition_variable set_up_changed_;
  std::map<uint16_t, size_t> set_ups_;
  // Made last, from the ports above.
  std::unique_ptr<ServiceSystem> system_;
};

}  // namespace orvel::simulation
