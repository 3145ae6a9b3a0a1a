#include "tunnel/network_environment.h"

#include "platform/file_versions.h"
#include "platform/module_list.h"
#include "services/boot_detection.h"

namespace orvel::tunnel {

NetworkEnvironment NetworkEnvironment::System() {
  // The system registration of each kind is shared by the whole process.
  static winipcfg::ChangeNotifications notifications(platform::SystemIpHelper());
  NetworkEnvironment env;
  env.ip_helper = &platform::SystemIpHelper();
  env.notifications = &notifications;
  env.clock = &platform::SystemClock();
  env.registry = &platform::SystemRegistry();
  env.services = &platform::SystemServiceControl();
  env.modules = &platform::SystemModuleList();
  env.file_versions = &platform::SystemFileVersions();
  env.started_at_boot = [] { return services::StartedAtBoot(); };
  return env;
}

}  // namespace orvel::tunnel
