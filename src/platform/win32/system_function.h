// Binding Windows system functions by name on first use.
//
// The program imports as little as possible at load time and loads the
// libraries it needs itself, only from the system directory
// (LOAD_LIBRARY_SEARCH_SYSTEM32), so a DLL planted beside the executable or
// on the search path is never picked up. Declare one binding per function at
// namespace scope, typed by the function's own declaration where the MinGW
// headers have it:
//
//   SystemFunction<decltype(&::SetStdHandle)> set_std_handle{L"kernel32.dll",
//                                                             "SetStdHandle"};
//   set_std_handle.Get()(STD_OUTPUT_HANDLE, handle);  // Fatal if missing
//
//   if (get_temp_path2.Exists()) ...                   // optional function
//
// The first use loads the library and looks the name up, once, also when
// several threads get there together; the result is kept for the process's
// life (the library is never unloaded).
#pragma once

#include <windows.h>

#include <mutex>

namespace orvel::platform::win32 {

// System libraries named by more than one adapter.
inline constexpr wchar_t kAdvapi32[] = L"advapi32.dll";

// LoadLibraryExW(name, LOAD_LIBRARY_SEARCH_SYSTEM32) and GetProcAddress.
// Null when either fails; `error` receives GetLastError then.
FARPROC BindSystemFunction(const wchar_t* library, const char* name, DWORD* error);

// Ends the process: "unable to bind <name> in <library>: <system text>".
[[noreturn]] void FatalUnbound(const wchar_t* library, const char* name, DWORD error);

template <typename FunctionPointer>
class SystemFunction {
 public:
  constexpr SystemFunction(const wchar_t* library, const char* name)
      : library_(library), name_(name) {}
  SystemFunction(const SystemFunction&) = delete;
  SystemFunction& operator=(const SystemFunction&) = delete;

  // Whether the system has the function (for optional functions).
  bool Exists() { return Bind() != nullptr; }

  // The function; a missing one is a fatal error.
  FunctionPointer Get() {
    FunctionPointer function = Bind();
    if (function == nullptr) FatalUnbound(library_, name_, error_);
    return function;
  }

 private:
  FunctionPointer Bind() {
    std::call_once(once_, [this] {
      // The cast goes through void(*)() so GCC accepts any function type.
      function_ = reinterpret_cast<FunctionPointer>(
          reinterpret_cast<void (*)()>(BindSystemFunction(library_, name_, &error_)));
    });
    return function_;
  }

  const wchar_t* library_;
  const char* name_;
  std::once_flag once_;
  FunctionPointer function_ = nullptr;
  DWORD error_ = 0;
};

}  // namespace orvel::platform::win32
