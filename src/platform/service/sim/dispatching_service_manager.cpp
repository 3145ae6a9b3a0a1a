/*
 * Plays the Windows service control manager for one service inside the process.
 * StartServiceCtrlDispatcher runs the service's main on a new thread; code there registers a
 * handler and reports statuses, while another thread drives it with Control and WaitForState. The
 * calls must come in that order: a handler needs a dispatched name, and a status needs a
 * registered handler. One mutex guards the recorded state, and reported_ wakes waiters when a
 * status is accepted.
 */
#include "platform/service/sim/dispatching_service_manager.h"
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {}  // namespace

// Gives the injected error for this call, or nothing when it should go ahead. Callers do not hold
// mutex_ here, so it is never held together with the lock inside CallFaults.
std::optional<Error> DispatchingServiceManager::enter(std::string_view call) {
  if (faults_ == nullptr) return std::nullopt;
  return faults_->Enter(call);
}

void DispatchingServiceManager::SetStartedByManager(bool started) {
  std::lock_guard lock(mutex_);
  started_by_manager_ = started;
}

void DispatchingServiceManager::SetLock(ServiceLockStatus lock_status) {
  std::lock_guard lock(mutex_);
  lock_ = std::move(lock_status);
}

uint32_t DispatchingServiceManager::Control(uint32_t control) {
  ServiceControlHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The empty check must come before back(), which needs at least one report.
    if (!handler_ || reports_.empty() || reports_.back().State == kServiceStopped) {
      return kErrorServiceNotActive;
    }
    const ServiceStatus& last = reports_.back();
    // Controls other than stop and shutdown need no accept bit and go straight to the handler. A
    // stop sent while the last report is start-pending without kAcceptStop gives 1061; the same
    // stop in a running state gives 1052.
    const uint32_t needed = control == kControlStop       ? kAcceptStop
                            : control == kControlShutdown ? kAcceptShutdown
                                                          : 0;
    if (needed != 0 && (last.Accepts & needed) == 0) {
      return last.State == kServiceStartPending || last.State == kServiceStopPending
                 ? kErrorServiceCannotAcceptCtrl
                 : kErrorInvalidServiceControl;
    }
    // A copy stays callable after the lock is released, even if a new registration replaces
    // handler_ meanwhile.
    handler = handler_;
  }
  // The handler runs outside the lock: it may wait for the service, which
  // reports statuses meanwhile.
  return handler(control, 0, 0);
}

bool DispatchingServiceManager::WaitForState(uint32_t state,
                                             std::chrono::milliseconds real_timeout) {
  std::unique_lock lock(mutex_);
  // The predicate searches the whole history, not just the last report, so a state that has
  // already come and gone still counts and returns at once. It also absorbs spurious wakeups.
  return reported_.wait_for(lock, real_timeout, [&] {
    for (const ServiceStatus& s : reports_) {
      if (s.State == state) return true;
    }
    return false;
  });
}

std::vector<ServiceStatus> DispatchingServiceManager::Reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<ServiceStatus> DispatchingServiceManager::Attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

std::optional<std::string> DispatchingServiceManager::DispatchedName() const {
  std::lock_guard lock(mutex_);
  return dispatched_;
}

bool DispatchingServiceManager::HandlerRegistered() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(handler_);
}

int DispatchingServiceManager::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(handles_.size());
}

Status DispatchingServiceManager::StartServiceCtrlDispatcher(std::string_view name,
                                                             ServiceMain main) {
  if (auto e = enter("StartServiceCtrlDispatcherW")) return *e;
  {
    std::lock_guard lock(mutex_);
    if (!started_by_manager_) return Error::FromWindows(kErrorFailedServiceControllerConnect);
    // dispatched_ is not cleared when main returns, so a second dispatch on this object fails even
    // after the first has ended.
    if (dispatched_) return Error::FromWindows(kErrorServiceAlreadyRunning);
    dispatched_ = std::string(name);
  }
  // The service's main function runs on a thread of the dispatcher; the
  // dispatcher returns once it is done.
  std::thread service([&main] { main({}); });
  // The thread refers to the local main, so it has to be joined before this function returns.
  service.join();
  return Ok();
}

Result<uintptr_t> DispatchingServiceManager::RegisterServiceCtrlHandlerEx(
    std::string_view name, ServiceControlHandler handler) {
  if (auto e = enter("RegisterServiceCtrlHandlerExW")) return *e;
  std::lock_guard lock(mutex_);
  // The name must equal the dispatched one exactly, including its case.
  if (!dispatched_ || *dispatched_ != name) return Error::FromWindows(kErrorServiceDoesNotExist);
  handler_ = std::move(handler);
  return kStatusHandle;
}

Status DispatchingServiceManager::SetServiceStatus(uintptr_t status_handle,
                                                   const ServiceStatus& status) {
  {
    // The attempt is logged in its own lock scope, before a fault or a bad handle can reject it.
    // The lock is dropped before enter, so concurrent callers may appear in a different order in
    // attempts_ and reports_.
    std::lock_guard lock(mutex_);
    attempts_.push_back(status);
  }
  if (auto e = enter("SetServiceStatus")) return *e;
  std::lock_guard lock(mutex_);
  if (status_handle != kStatusHandle || !handler_) return Error::FromWindows(kErrorInvalidHandle);
  reports_.push_back(status);
  reported_.notify_all();
  return Ok();
}

Result<ScHandle> DispatchingServiceManager::OpenSCManager(uint32_t) {
  if (auto e = enter("OpenSCManagerW")) return *e;
  std::lock_guard lock(mutex_);
  // Numbers are not reused: the first handle is 0x5c1000, the next 0x5c1001. A closed handle
  // therefore stays invalid.
  const ScHandle handle = next_handle_++;
  handles_.insert(handle);
  return handle;
}

Result<ServiceLockStatus> DispatchingServiceManager::QueryServiceLockStatus(ScHandle manager) {
  if (auto e = enter("QueryServiceLockStatusW")) return *e;
  std::lock_guard lock(mutex_);
  if (!handles_.contains(manager)) return Error::FromWindows(kErrorInvalidHandle);
  return lock_;
}

Status DispatchingServiceManager::CloseServiceHandle(ScHandle handle) {
  if (auto e = enter("CloseServiceHandle")) return *e;
  std::lock_guard lock(mutex_);
  // erase returns 0 for a handle that was not opened here or is already closed, so a double close
  // shows up as an error.
  if (handles_.erase(handle) == 0) return Error::FromWindows(kErrorInvalidHandle);
  return Ok();
}

}  // namespace orvel::platform::sim
