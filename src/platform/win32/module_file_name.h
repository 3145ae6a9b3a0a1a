// The full path of a module of this process (GetModuleFileNameW), which
// reports only that a path was cut short, never how long it is.
#pragma once

#include <windows.h>

#include <string>

#include "base/error.h"
#include "platform/buffer_tries.h"
#include "platform/win32/windows_failure.h"
#include "platform/windows_errors.h"

namespace orvel::platform::win32 {

// The path of `module` (null: the program), the buffer doubling from
// MAX_PATH while the answer fills it.
inline Result<std::wstring> ModuleFileName(HMODULE module = nullptr) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  const bool fits = RetryWhileTooSmall(kModuleFileNameTries, false, [&] {
    if (length != 0) path.resize(path.size() * 2);
    length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    return length == 0 || length < path.size();
  });
  if (length == 0) return LastError();
  if (!fits) return WindowsFailure(kErrorInsufficientBuffer);
  path.resize(length);
  return path;
}

}  // namespace orvel::platform::win32
