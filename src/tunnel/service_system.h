// What the tunnel service reaches outside itself: the operating system's
// ports, and the service's own parts made from them in one place, so that
// the whole service runs unchanged against the real system or the simulated
// one. The program's entry gives the real ports, the simulated Windows its
// own.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "conf/resolve.h"
#include "conf/storage.h"
#include "driver/driver_log.h"
#include "driver/wireguard_library.h"
#include "platform/files/config_file.h"
#include "platform/libraries/wireguard_driver.h"
#include "platform/net/resolver.h"
#include "platform/process/child_process.h"
#include "platform/process/process_exit.h"
#include "platform/process/thread_stacks.h"
#include "platform/security/dpapi.h"
#include "platform/security/file_security.h"
#include "platform/security/token.h"
#include "platform/service/service_dispatcher.h"
#include "platform/service/service_query.h"
#include "platform/system/os_version.h"
#include "platform/system/registry.h"
#include "platform/time/clock.h"
#include "services/boot_detection.h"
#include "tunnel/interface_watcher.h"
#include "tunnel/network_environment.h"
#include "tunnel/pitfalls.h"
#include "tunnel/script_hooks.h"
#include "tunnel/service.h"

namespace orvel::tunnel {

// The operating system as the service sees it, one port per need; each must
// outlive the system made from it.
struct ServicePorts {
  platform::ServiceDispatcher* control = nullptr;
  platform::Clock* clock = nullptr;
  // wireguard.dll, and where the driver's log lines go.
  platform::WireGuardLibrary* wireguard = nullptr;
  driver::DriverLogTarget driver_log;
  // The shutdown watchdog's last resort.
  platform::ThreadStacks* stacks = nullptr;
  platform::ProcessExit* exit = nullptr;
  // The start reason, for boot detection.
  platform::ServiceQuery* service_query = nullptr;
  // The start banner's system description.
  platform::OsVersionApi* os_version = nullptr;
  // Loading the configuration, and who may read it.
  platform::ConfigFileReader* config_files = nullptr;
  platform::Dpapi* dpapi = nullptr;
  platform::FileSecurity* file_security = nullptr;
  // The privilege drop.
  platform::TokenApi* token = nullptr;
  // Peer host names.
  platform::Resolver* resolver = nullptr;
  // Script commands, and the administrator key that allows them.
  platform::ChildProcessApi* processes = nullptr;
  platform::Registry* registry = nullptr;
  // The network side; its start-at-boot answer becomes this system's.
  NetworkEnvironment* network = nullptr;
};

class ServiceSystem {
 public:
  explicit ServiceSystem(const ServicePorts& ports);
  ServiceSystem(const ServiceSystem&) = delete;
  ServiceSystem& operator=(const ServiceSystem&) = delete;

  const ServicePorts ports;

  // Asked once, as the service manager's answer does not change.
  services::BootDetector boot;
  driver::Library driver;
  conf::AdminKey admin_key;
  conf::ResolveEnvironment resolve;
  ScriptEnvironment scripts;

  // Finds the ring log file (creating the data directory when missing) and
  // makes it the process log's output.
  std::function<Status()> OpenLog;
  std::function<Result<std::unique_ptr<interfaceWatcher>>()> WatchInterface;
  // Starts the static pitfall checks, which only log, and returns their
  // owner, which the stop sequence finishes. Empty: none.
  std::function<std::unique_ptr<PitfallChecks>()> EvaluateStaticPitfalls;
};

}  // namespace orvel::tunnel
