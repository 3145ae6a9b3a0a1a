// The tunnel service's outside world, simulated: a service manager, the
// WireGuardNT driver, the filtering engine, the access token, a resolver,
// child processes through /bin/sh, configuration files in memory, and a
// watchdog whose exit is only recorded. Tests, the fault sweep, the
// benchmark and tunnel-sim run the real service code against it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/wireguard_library.h"
#include "platform/sim/call_faults.h"
#include "platform/sim/dispatching_service_manager.h"
#include "platform/sim/process_exit.h"
#include "platform/sim/scripted_resolver.h"
#include "platform/sim/shell_processes.h"
#include "platform/sim/token.h"
#include "platform/sim/wfp_engine.h"
#include "platform/sim/wireguard_driver.h"
#include "tunnel/recording_ports.h"
#include "tunnel/service_system.h"

namespace orvel::tunnel {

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
  void Destroy() override;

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
  explicit literalResolver(platform::sim::ScriptedResolver& names) : names_(names) {}
  Result<std::vector<platform::AddrInfoEntry>> LookupAddrInfo(
      std::string_view host, const platform::AddrInfoHints& hints) override;

 private:
  platform::sim::ScriptedResolver& names_;
};

class SimulatedWindows {
 public:
  // Every wait of the service goes through `clock`.
  explicit SimulatedWindows(platform::Clock& clock);
  ~SimulatedWindows();

  // A configuration file of the in-memory store.
  void AddConfig(std::string path, std::string text);

  // The system the service sees; change its functions before Run to
  // replace a part.
  ServiceSystem& System() { return system_; }

  // What the tunnel left on the system that would outlive the process:
  // open adapters, filtering sessions, providers, sublayers, filters,
  // open service-manager handles, open process handles. Empty: nothing.
  std::vector<std::string> LeftBehind() const;

  // What is still there once the process has ended: LeftBehind after
  // Windows closed the process's engine handles.
  std::vector<std::string> OutlivesProcess();

  // Events of the scripted watcher ("configure", "destroy").
  std::vector<std::string> Events() const;

  platform::Clock& clock;
  platform::sim::CallFaults faults;
  platform::sim::DispatchingServiceManager scm{&faults};
  platform::sim::WireGuardDriver driver;
  platform::sim::SimWfp wfp;
  platform::sim::TokenApi token;
  platform::sim::ScriptedResolver resolver;
  literalResolver addresses{resolver};
  platform::sim::ShellProcesses processes{&faults};
  platform::sim::RecordingProcessExit exit;
  platform::sim::FixedThreadStacks stacks{"thread 1 (tunnel):\n\t#0 tunnel+0x10\n\n"};
  bool started_at_boot = false;
  bool allow_scripts = false;
  // Families the scripted watcher reports when configured.
  std::vector<uint16_t> families = {2, 23};
  // Called with each event of the scripted watcher.
  std::function<void(const std::string&)> on_event;

 private:
  recordingWireGuard recorded_driver_{driver, faults};
  recordingWfp recorded_wfp_{wfp, faults};
  recordingToken recorded_token_{token, faults};
  std::unique_ptr<driver::Library> library_;
  ServiceSystem system_;
  std::map<std::string, std::string> configs_;
  mutable std::mutex events_mutex_;
  std::vector<std::string> events_;
};

}  // namespace orvel::tunnel
