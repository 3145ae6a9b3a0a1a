/*
 * Builds the environment that works on the real system, from process-wide objects held as borrowed
 * pointers; the two hooks for tests and simulation stay empty.
 */
#include "tunnel/network_environment.h"

#include "platform/system/file_versions.h"
#include "platform/system/module_list.h"
#include "services/boot_detection.h"

namespace orvel::tunnel {

NetworkEnvironment NetworkEnvironment::System() {
  // The system registration of each kind is shared by the whole process.
  static winipcfg::ChangeNotifications notifications(platform::SystemIpHelper());
  static const std::shared_ptr<InterfaceRowLocks> row_locks = std::make_shared<InterfaceRowLocks>();
  NetworkEnvironment env;
  env.ip_helper = &platform::SystemIpHelper();
  env.notifications = &notifications;
  env.clock = &platform::SystemClock();
  env.registry = &platform::SystemRegistry();
  env.services = &platform::SystemServiceControl();
  env.modules = &platform::SystemModuleList();
  env.file_versions = &platform::SystemFileVersions();
  env.started_at_boot = [] { return services::StartedAtBoot(); };
  // Replaces the private lock table each new environment starts with, so that separate System()
  // calls lock the same mutex for a row.
  env.row_locks = row_locks;
  return env;
}

}  // namespace orvel::tunnel
