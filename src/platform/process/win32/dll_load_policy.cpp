// Windows: the process's DLL search order.
#include <windows.h>

#include "platform/process/dll_load_policy.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

// decltype takes just the pointer type from the Windows header; the function itself is looked up
// in kernel32.dll by this name, so the two must stay in step.
win32::SystemFunction<decltype(&::SetDllDirectoryW)> setDllDirectoryW{L"kernel32.dll",
                                                                      "SetDllDirectoryW"};
win32::SystemFunction<decltype(&::SetDefaultDllDirectories)> setDefaultDllDirectories{
    L"kernel32.dll", "SetDefaultDllDirectories"};

class Win32DllLoadPolicy final : public DllLoadPolicy {
 public:
  Status SetDllDirectory(std::string_view directory) override {
    // The wide copy has to outlive the call, since c_str() points into it. An empty directory
    // arrives as an empty string, not null: Windows then takes the current directory out of the
    // search order, where null would restore the default order.
    const std::wstring wide = win32::ToWide(directory);
    if (!setDllDirectoryW.Get()(wide.c_str())) return win32::LastError();
    return Ok();
  }
  Status SetDefaultDllDirectories(uint32_t flags) override {
    if (!setDefaultDllDirectories.Get()(flags)) return win32::LastError();
    return Ok();
  }
};

}  // namespace

DllLoadPolicy& SystemDllLoadPolicy() {
  static Win32DllLoadPolicy policy;
  return policy;
}

}  // namespace orvel::platform
