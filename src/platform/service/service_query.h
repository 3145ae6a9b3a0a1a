// The service-manager queries behind the boot-start test: who started this
// process, and why the service control manager started the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace orvel::platform {

// Information level of QueryServiceDynamicInformation for the start reason.
inline constexpr uint32_t kServiceDynamicInformationStartReason = 1;

struct ParentProcessInfo {
  uint32_t session_id = 0;
  std::string image_name;  // file name of the executable, without a directory
};

class ServiceQuery {
 public:
  virtual ~ServiceQuery() = default;

  // The process that created this one, from the system's process list.
  // Empty when that process no longer exists.
  virtual Result<std::optional<ParentProcessInfo>> ParentProcess() = 0;

  // QueryServiceDynamicInformation(status_handle, level 1, &info): the
  // start-reason bits of the running service.
  virtual Result<uint32_t> QueryServiceStartReason(uintptr_t status_handle) = 0;
};

// The operating system's queries; lives for the whole process.
ServiceQuery& SystemServiceQuery();

// The status handle RegisterServiceCtrlHandlerEx gave this process's service.
// The service plumbing records it once when it registers its handler; it is
// 0 before that (and in a process that is not a service).
void SetCurrentServiceStatusHandle(uintptr_t handle);
uintptr_t CurrentServiceStatusHandle();

}  // namespace orvel::platform
