// Small pieces every Win32 adapter needs: the calling thread's last error as
// an error value, and our handle values as Windows handles and back.
#pragma once

#include <windows.h>

#include "base/error.h"
#include "platform/file_mapping.h"

namespace orvel::platform::win32 {

// GetLastError() as an error value.
inline Error LastError() { return Error::FromWindows(GetLastError()); }

inline HANDLE ToHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle FromHandle(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

}  // namespace orvel::platform::win32
