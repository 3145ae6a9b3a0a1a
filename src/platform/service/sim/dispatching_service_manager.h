// A service control manager for tests and the demo. It runs the one
// service of a dispatcher on a thread of its own, as Windows does; delivers
// controls only when the last reported status accepts them (stop and
// shutdown), as ControlService does; records every status report; answers
// lock-status queries; and counts open handles. Every
// call passes through an optional CallFaults under its Windows name.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/service/service_dispatcher.h"
#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

class DispatchingServiceManager final : public ServiceDispatcher {
 public:
  explicit DispatchingServiceManager(CallFaults* faults = nullptr) : faults_(faults) {}

  // Set-up. By default the process counts as started by the manager.
  void SetStartedByManager(bool started);
  // The database lock; unlocked by default.
  void SetLock(ServiceLockStatus lock);

  // Sends a control as ControlService would. 1062 while no handler is
  // registered or after the service stopped; 1061 while the service is
  // starting or stopping and 1052 otherwise for a stop or shutdown the last
  // report does not accept; else whatever the handler returns.
  uint32_t Control(uint32_t control);

  // Blocks until a report with `state` has arrived; false after
  // `real_timeout` without one.
  bool WaitForState(uint32_t state, std::chrono::milliseconds real_timeout);

  std::vector<ServiceStatus> Reports() const;
  // Every status the service tried to report, also those whose
  // SetServiceStatus failed.
  std::vector<ServiceStatus> Attempts() const;
  std::optional<std::string> DispatchedName() const;
  bool HandlerRegistered() const;
  // Manager and service handles opened and not yet closed.
  int OpenHandles() const;

  Status StartServiceCtrlDispatcher(std::string_view name, ServiceMain main) override;
  Result<uintptr_t> RegisterServiceCtrlHandlerEx(std::string_view name,
                                                 ServiceControlHandler handler) override;
  Status SetServiceStatus(uintptr_t status_handle, const ServiceStatus& status) override;
  Result<ScHandle> OpenSCManager(uint32_t access) override;
  Result<ServiceLockStatus> QueryServiceLockStatus(ScHandle manager) override;
  Status CloseServiceHandle(ScHandle handle) override;

  static constexpr uintptr_t kStatusHandle = 0x5c0001;

 private:
  std::optional<Error> enter(std::string_view call);

  CallFaults* faults_;
  mutable std::mutex mutex_;
  std::condition_variable reported_;
  bool started_by_manager_ = true;
  ServiceLockStatus lock_;
  std::optional<std::string> dispatched_;
  ServiceControlHandler handler_;
  std::vector<ServiceStatus> reports_;
  std::vector<ServiceStatus> attempts_;
  // Open manager handles.
  std::set<ScHandle> handles_;
  ScHandle next_handle_ = 0x5c1000;
};

}  // namespace orvel::platform::sim
