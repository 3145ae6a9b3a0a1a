// What the tunnel service reaches outside itself, gathered in one place so
// that the whole service runs unchanged against the real system or the
// simulated one.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conf/config.h"
#include "conf/resolve.h"
#include "driver/wireguard_library.h"
#include "platform/process/process_exit.h"
#include "platform/process/thread_stacks.h"
#include "platform/service/service_dispatcher.h"
#include "platform/time/clock.h"
#include "tunnel/interface_watcher.h"
#include "tunnel/pitfalls.h"
#include "tunnel/script_hooks.h"
#include "tunnel/service.h"

namespace orvel::tunnel {

struct ServiceSystem {
  platform::ServiceDispatcher* control = nullptr;
  platform::Clock* clock = nullptr;
  driver::Library* driver = nullptr;
  // The shutdown watchdog's last resort.
  platform::ThreadStacks* stacks = nullptr;
  platform::ProcessExit* exit = nullptr;

  // Whether the manager started the service automatically at boot.
  std::function<bool()> StartedAtBoot;
  // Logs the start banner.
  std::function<void()> PrintStarting;
  // Finds the ring log file (creating the data directory when missing) and
  // makes it the process log's output.
  std::function<Status()> OpenLog;
  std::function<Result<conf::Config>(std::string_view path)> LoadFromPath;
  // The accounts, beyond those that control the service, that may read the
  // configuration file; none set: not asked.
  std::function<Result<std::vector<std::string>>(std::string_view path)> ConfigurationReaders;
  conf::ResolveEnvironment resolve;
  ScriptEnvironment scripts;
  std::function<Status(bool retain_driver_loading)> DropAllPrivileges;
  std::function<Status(uint64_t luid, bool doNotRestrict,
                       const std::vector<conf::IPAddress>& dnsServers)>
      EnableFirewall;
  std::function<platform::AdapterGuid(const conf::Config&)> AdapterGUID;
  std::function<Result<std::unique_ptr<interfaceWatcher>>()> WatchInterface;
  // Starts the static pitfall checks, which only log, and returns their
  // owner, which the stop sequence finishes. Empty: none.
  std::function<std::unique_ptr<PitfallChecks>()> EvaluateStaticPitfalls;
};

// The real system.
ServiceSystem& SystemServiceSystem();

}  // namespace orvel::tunnel
