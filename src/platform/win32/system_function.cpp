/*
 * Looks up a function in two steps, library then name, and words the fatal message separately, so
 * a caller can treat a missing function as an ordinary answer.
 */
#include "platform/win32/system_function.h"

#include <string>

#include "base/error.h"
#include "base/fatal.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform::win32 {

FARPROC BindSystemFunction(const wchar_t* library, const char* name, DWORD* error) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    *error = GetLastError();
    return nullptr;
  }
  FARPROC function = GetProcAddress(module, name);
  // Read at once, before another call can replace it; success leaves `error` untouched.
  if (function == nullptr) *error = GetLastError();
  return function;
}

void FatalUnbound(const wchar_t* library, const char* name, DWORD error) {
  Fatal("unable to bind " + std::string(name) + " in " + FromWide(library) + ": " +
        WindowsErrorText(error));
}

}  // namespace orvel::platform::win32
