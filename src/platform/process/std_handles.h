// The standard-handles port: where the process's standard output and
// standard error go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace orvel::platform {

// The standard-device codes of SetStdHandle.
inline constexpr int32_t kStdOutputHandle = -11;
inline constexpr int32_t kStdErrorHandle = -12;

struct SetStdHandleResult {
  bool succeeded;
  uint32_t last_error;  // the thread's last error when it failed (may be 0)
};

class StdHandles {
 public:
  virtual ~StdHandles() = default;

  // SetStdHandle (bound by name from kernel32.dll in the system directory);
  // dup2 onto descriptor 1 or 2 on Linux.
  virtual SetStdHandleResult SetStdHandle(int32_t std_handle, uintptr_t handle) = 0;

  // GetStdHandle: where the standard device points now, as a value that
  // SetStdHandle takes back. On Linux a descriptor has no such value, so
  // the adapter keeps a duplicate of the current target (the last one asked
  // for each device) to stand for it. Empty when the handles cannot tell.
  virtual std::optional<uintptr_t> GetStdHandle(int32_t) { return std::nullopt; }

  // Makes the C and C++ runtime's stdout and stderr write to `handle` as
  // well (_open_osfhandle and _dup2 on Windows; on Linux the descriptors
  // already are the runtime's, so only the buffers are flushed).
  virtual Status RedirectRuntimeStreams(uintptr_t handle) = 0;

  // One WriteFile to the current standard output handle (GetStdHandle);
  // write to descriptor 1 on Linux. The count written may be short.
  virtual Result<size_t> WriteStdOutput(std::string_view bytes) = 0;
};

// The real standard handles; lives for the whole process.
StdHandles& SystemStdHandles();

}  // namespace orvel::platform
