// The service control manager, for looking at and poking other services
// (the DNS client "dnscache", the tunnel's own): connect, open a service,
// read its configuration and status, send it a control. Handles close (CloseServiceHandle) when
// their objects are destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvel::platform {

inline constexpr uint32_t kScManagerAllAccess = 0xF003F;
inline constexpr uint32_t kServiceQueryConfig = 0x0001;
inline constexpr uint32_t kServiceQueryStatus = 0x0004;
inline constexpr uint32_t kScManagerConnect = 0x0001;

inline constexpr uint32_t kServicePauseContinue = 0x0040;
inline constexpr uint32_t kServiceControlParamChange = 6;
inline constexpr uint32_t kServiceDisabled = 4;

// The part of QUERY_SERVICE_CONFIGW the programs read.
struct ServiceConfig {
  uint32_t start_type = 0;
  std::string display_name;      // UTF-8
  std::string binary_path_name;  // UTF-8, as configured (quotes and arguments too)
};

// The part of SERVICE_STATUS_PROCESS the programs read.
struct ServiceProcessStatus {
  uint32_t current_state = 0;  // kServiceStopped, kServiceRunning, ...
  uint32_t process_id = 0;     // 0 when no process runs the service
};

class ServiceHandle {
 public:
  virtual ~ServiceHandle() = default;
  // QueryServiceConfigW.
  virtual Result<ServiceConfig> QueryConfig() = 0;
  // QueryServiceStatusEx(SC_STATUS_PROCESS_INFO).
  virtual Result<ServiceProcessStatus> QueryStatusEx() = 0;
  // ControlService(control); the status it returns is not needed.
  virtual Status Control(uint32_t control) = 0;
};

class ServiceManagerHandle {
 public:
  virtual ~ServiceManagerHandle() = default;
  // OpenServiceW(manager, name, access).
  virtual Result<std::unique_ptr<ServiceHandle>> OpenServiceByName(std::string_view name,
                                                                   uint32_t access) = 0;
};

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // OpenSCManagerW(local machine, active database, access).
  virtual Result<std::unique_ptr<ServiceManagerHandle>> OpenManager(uint32_t access) = 0;
};

// The system's service manager; on the host there is none (every connect
// fails). Lives for the whole process.
ServiceControl& SystemServiceControl();

}  // namespace orvel::platform
