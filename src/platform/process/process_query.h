// The process-query port: whether a process of a given id still runs
// (OpenProcess for limited query access, GetExitCodeProcess, CloseHandle).
// A service manager learns that a service's process ended only after it
// did, and Wine's never does, so whoever needs to know whether a service
// really runs asks for its process too.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "platform/files/file_mapping.h"

namespace orvel::platform {

// What GetExitCodeProcess answers for a process that has not ended.
inline constexpr uint32_t kStillActive = 259;  // STILL_ACTIVE

class ProcessQuery {
 public:
  virtual ~ProcessQuery() = default;
  // PROCESS_QUERY_LIMITED_INFORMATION; ERROR_INVALID_PARAMETER when no
  // process has the id.
  virtual Result<NativeHandle> OpenProcess(uint32_t process_id) = 0;
  virtual Result<uint32_t> GetExitCodeProcess(NativeHandle process) = 0;
  virtual void CloseHandle(NativeHandle process) = 0;
};

// The operating system's; lives for the whole process.
ProcessQuery& SystemProcessQuery();

}  // namespace orvel::platform
