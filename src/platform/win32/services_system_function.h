// Binding of a system function by name, from the system directory only, on
// first use. A function that cannot be bound ends the process: the program
// cannot work without it, and continuing would call through a null pointer.
#pragma once

#include <windows.h>

#include <string>

#include "base/error.h"
#include "base/fatal.h"
#include "base/format.h"
#include "base/utf.h"

namespace orvel::platform::win32 {

template <typename Function>
Function BindSystemFunction(const wchar_t* library, const char* name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const std::u16string library_utf16(reinterpret_cast<const char16_t*>(library));
  if (module == nullptr) {
    const Error cause = Errorf("Unable to load library: %w", Error::FromWindows(GetLastError()));
    Fatal(Sprintf("Error loading %v DLL: %w", Utf16ToUtf8(library_utf16), cause));
  }
  FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) {
    Fatal(Sprintf("Error getting %v address: %w", name, Error::FromWindows(GetLastError())));
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace orvel::platform::win32
