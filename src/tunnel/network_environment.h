// What the network side of the tunnel works through: the IP Helper, the
// shared change notifications, the clock, the registry and service manager
// (DNS on older systems, pitfall checks), the kernel module list and file
// version resources (pitfall checks), and whether the service started at
// boot. Tests and `tunnelconf` point these at the simulated Windows;
// System() gives the real ones.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/net/ip_helper.h"
#include "platform/service/service_control.h"
#include "platform/system/registry.h"
#include "platform/time/clock.h"
#include "tunnel/winipcfg/change_notifications.h"

namespace orvel::platform {
class ModuleList;
class FileVersions;
}  // namespace orvel::platform

namespace orvel::tunnel {

// One lock per adapter and address family, held around every read, change
// and write of that IP interface row: the interface configuration and the
// MTU monitor both rewrite the whole row, and one writing between the
// other's read and write would undo its change.
class InterfaceRowLocks {
 public:
  std::mutex& For(uint64_t luid, uint16_t family) {
    std::lock_guard lock(mutex_);
    std::unique_ptr<std::mutex>& row = locks_[{luid, family}];
    if (!row) row = std::make_unique<std::mutex>();
    return *row;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<uint64_t, uint16_t>, std::unique_ptr<std::mutex>> locks_;
};

struct NetworkEnvironment {
  platform::IpHelper* ip_helper = nullptr;
  winipcfg::ChangeNotifications* notifications = nullptr;
  platform::Clock* clock = nullptr;
  platform::Registry* registry = nullptr;
  platform::ServiceControl* services = nullptr;
  platform::ModuleList* modules = nullptr;
  platform::FileVersions* file_versions = nullptr;
  // Whether the service control manager started the service at boot, when
  // the network stack may not know the adapter yet.
  std::function<bool()> started_at_boot = [] { return false; };
  // Called by the interface watcher each time it has finished setting up
  // an address family, whether or not the set-up succeeded; tests and the
  // simulation wait on it rather than on time. Empty in the service.
  std::function<void(uint16_t family)> family_set_up;
  // Called first on each task the network code runs of its own (a change
  // notification's callback, a pitfall check) with what runs there, so the
  // simulation can tell whose platform calls follow. Empty in the service.
  std::function<void(std::string_view task)> task_begins;
  // Shared by every copy of this environment.
  std::shared_ptr<InterfaceRowLocks> row_locks = std::make_shared<InterfaceRowLocks>();

  // The operating system's, with the process's one set of shared
  // notifications.
  static NetworkEnvironment System();
};

}  // namespace orvel::tunnel
