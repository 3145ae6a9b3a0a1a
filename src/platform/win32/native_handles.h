// Our handle values (integers in the ports) as Windows handles and back.
#pragma once

#include <windows.h>

#include "platform/files/file_mapping.h"

namespace orvel::platform::win32 {

inline HANDLE ToHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle FromHandle(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

}  // namespace orvel::platform::win32
