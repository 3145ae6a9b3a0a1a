// The error of a failed Windows call. A few calls can fail without setting
// a last error (GetLastError() answers 0); such a failure must still read as
// one, and a code of 0 would be taken for success all the way up to the
// service's exit code, so it becomes ERROR_GEN_FAILURE (31).
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/error.h"
#include "platform/windows_errors.h"

namespace orvel::platform::win32 {

inline Error WindowsFailure(uint32_t code) {
  return Error::FromWindows(code != 0 ? code : kErrorGenFailure);
}

// The calling thread's last error, as the error of a call that failed.
inline Error LastError() { return WindowsFailure(::GetLastError()); }

}  // namespace orvel::platform::win32
