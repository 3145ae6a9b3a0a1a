/*
 * Builds the service's parts from the given ports and joins them with closures that read this
 * object when called, not when made. They hold `this`, the one put into the network side too, so
 * none may be called once the system is gone.
 */
#include "tunnel/service_system.h"

#include "ringlogger/global_logger.h"

namespace orvel::tunnel {

// The other initializers read the member `ports`, which works because the class declares it first.
ServiceSystem::ServiceSystem(const ServicePorts& given)
    : ports(given),
      boot(*ports.service_query),
      driver(*ports.wireguard, ports.driver_log),
      admin_key(*ports.registry) {
  resolve.resolver = ports.resolver;
  resolve.clock = ports.clock;
  resolve.StartedAtBoot = [this] { return boot.StartedAtBoot(); };
  scripts.processes = ports.processes;
  scripts.clock = ports.clock;
  scripts.AdminBool = [this](std::string_view name) { return admin_key.AdminBool(name); };
  // One answer for the whole service, the network side's included.
  ports.network->started_at_boot = [this] { return boot.StartedAtBoot(); };

  OpenLog = []() -> Status {
    Result<std::string> file = conf::LogFile(true);
    if (!file.ok()) return file.error();
    return ringlogger::InitGlobalLogger(*file, "TUN");
  };
  WatchInterface = [this] { return watchInterface(*ports.network); };
  EvaluateStaticPitfalls = [this] {
    auto checks = std::make_unique<PitfallChecks>(*ports.network);
    checks->evaluateStaticPitfalls();
    return checks;
  };
}

}  // namespace orvel::tunnel
