#include "tunnel/service_system.h"

#include "conf/storage.h"
#include "elevate/privileges.h"
#include "ringlogger/global_logger.h"
#include "services/boot_detection.h"
#include "services/start_banner.h"
#include "tunnel/configuration_readers.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/firewall/firewall.h"
#include "tunnel/network_environment.h"
#include "tunnel/pitfalls.h"

namespace orvel::tunnel {

ServiceSystem& SystemServiceSystem() {
  static ServiceSystem system = [] {
    ServiceSystem s;
    s.control = &platform::SystemServiceDispatcher();
    s.clock = &platform::SystemClock();
    s.driver = &driver::ProcessLibrary();
    s.stacks = &platform::SystemThreadStacks();
    s.exit = &platform::SystemProcessExit();
    s.StartedAtBoot = [] { return services::StartedAtBoot(); };
    s.PrintStarting = [] { services::PrintStarting(); };
    s.OpenLog = []() -> Status {
      Result<std::string> file = conf::LogFile(true);
      if (!file.ok()) return file.error();
      return ringlogger::InitGlobalLogger(*file, "TUN");
    };
    s.LoadFromPath = [](std::string_view path) { return conf::LoadFromPath(path); };
    s.ConfigurationReaders = [](std::string_view path) {
      return otherReaders(platform::SystemFileSecurity(), path);
    };
    s.resolve = conf::ResolveEnvironment::System([] { return services::StartedAtBoot(); });
    s.scripts = ScriptEnvironment::System();
    s.DropAllPrivileges = [](bool retain) { return elevate::DropAllPrivileges(retain); };
    s.EnableFirewall = [](uint64_t luid, bool doNotRestrict,
                          const std::vector<conf::IPAddress>& dns) {
      return firewall::EnableFirewall(luid, doNotRestrict, dns);
    };
    s.AdapterGUID = [](const conf::Config& config) { return deterministicGUID(config); };
    s.WatchInterface = [] {
      static const NetworkEnvironment network = NetworkEnvironment::System();
      return watchInterface(network);
    };
    s.EvaluateStaticPitfalls = [] {
      static const NetworkEnvironment network = NetworkEnvironment::System();
      auto checks = std::make_unique<PitfallChecks>(network);
      checks->evaluateStaticPitfalls();
      return checks;
    };
    return s;
  }();
  return system;
}

}  // namespace orvel::tunnel
