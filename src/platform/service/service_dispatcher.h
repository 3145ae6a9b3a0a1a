// The service-dispatcher port: this process's side of the service control
// manager protocol (StartServiceCtrlDispatcherW, RegisterServiceCtrlHandlerExW,
// SetServiceStatus) and the lock query of the boot-time check
// (OpenSCManagerW, QueryServiceLockStatusW, CloseServiceHandle).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/windows_errors.h"

namespace orvel::platform {

// Service types and states, with their Windows values.
inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;

// Accepted controls (SERVICE_ACCEPT_*) and control codes (SERVICE_CONTROL_*).
inline constexpr uint32_t kAcceptStop = 1;
inline constexpr uint32_t kAcceptShutdown = 4;
inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlInterrogate = 4;
inline constexpr uint32_t kControlShutdown = 5;

// SC_MANAGER_ALL_ACCESS.
inline constexpr uint32_t kScManagerFullAccess = 0xF003F;

// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT: the process was not started by
// the service control manager.
// ERROR_SERVICE_SPECIFIC_ERROR: the exit code is in ServiceSpecificExitCode.

// SERVICE_STATUS, field for field.
struct ServiceStatus {
  uint32_t ServiceType = kServiceWin32OwnProcess;
  uint32_t State = 0;
  uint32_t Accepts = 0;
  uint32_t Win32ExitCode = 0;
  uint32_t ServiceSpecificExitCode = 0;
  uint32_t CheckPoint = 0;
  uint32_t WaitHint = 0;
  uint32_t ProcessId = 0;

  bool operator==(const ServiceStatus&) const = default;
};

// QUERY_SERVICE_LOCK_STATUSW.
struct ServiceLockStatus {
  bool locked = false;
  std::string owner;
  uint32_t duration_seconds = 0;
};

// A handle of the service control manager (SC_HANDLE).
using ScHandle = uintptr_t;

// The service's main function: the start arguments.
using ServiceMain = std::function<void(std::vector<std::string> args)>;
// The control handler: control code, event type, event data; returns the
// Windows code the manager receives.
using ServiceControlHandler =
    std::function<uint32_t(uint32_t control, uint32_t event_type, uintptr_t event_data)>;

class ServiceDispatcher {
 public:
  virtual ~ServiceDispatcher() = default;

  // StartServiceCtrlDispatcherW with a table of one service, `name`, run by
  // `main` on a thread of the dispatcher. Returns once the service stopped.
  virtual Status StartServiceCtrlDispatcher(std::string_view name, ServiceMain main) = 0;

  // RegisterServiceCtrlHandlerExW; the status handle.
  virtual Result<uintptr_t> RegisterServiceCtrlHandlerEx(std::string_view name,
                                                         ServiceControlHandler handler) = 0;

  // SetServiceStatus.
  virtual Status SetServiceStatus(uintptr_t status_handle, const ServiceStatus& status) = 0;

  // OpenSCManagerW(nullptr, nullptr, access).
  virtual Result<ScHandle> OpenSCManager(uint32_t access) = 0;

  // QueryServiceLockStatusW, with the grow-and-retry of its buffer.
  virtual Result<ServiceLockStatus> QueryServiceLockStatus(ScHandle manager) = 0;

  // CloseServiceHandle.
  virtual Status CloseServiceHandle(ScHandle handle) = 0;
};

// The operating system's service manager; lives for the whole process.
ServiceDispatcher& SystemServiceDispatcher();

}  // namespace orvel::platform
