// Windows: the running process and the account's temporary directory.
#include <windows.h>

#include <shellapi.h>

#include "platform/buffer_tries.h"
#include "platform/process/process_environment.h"
#include "platform/win32/module_file_name.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

// GetTempPath2W has GetTempPathW's signature; the MinGW headers do not
// declare it yet, and older systems lack it, so it is bound by name.
win32::SystemFunction<decltype(&::GetTempPathW)> get_temp_path2{L"kernel32.dll", "GetTempPath2W"};

// Calls a "fill this buffer" function, growing the buffer to the size it
// asks for. `call` returns the length written, or the size needed when too
// small, or 0 on failure.
template <typename Call>
Result<std::string> GrowingBuffer(Call call) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD n = 0;
  const bool fits = RetryWhileTooSmall(kBufferTries, false, [&] {
    if (n != 0) buffer.resize(static_cast<size_t>(n) + 1);
    n = call(static_cast<DWORD>(buffer.size()), buffer.data());
    return n == 0 || n < buffer.size();
  });
  if (n == 0) return win32::LastError();
  if (!fits) return win32::WindowsFailure(kErrorInsufficientBuffer);
  buffer.resize(n);
  return win32::FromWide(buffer);
}

class Win32ProcessEnvironment final : public ProcessEnvironment {
 public:
  Result<std::string> ExecutablePath() override {
    Result<std::wstring> path = win32::ModuleFileName();
    if (!path) return std::move(path).error();
    return win32::FromWide(*path);
  }

  Result<std::string> FullPathName(std::string_view path) override {
    const std::wstring wide = win32::ToWide(path);
    return GrowingBuffer([&](DWORD size, wchar_t* out) {
      return GetFullPathNameW(wide.c_str(), size, out, nullptr);
    });
  }

  int64_t CurrentProcessId() override { return GetCurrentProcessId(); }

  std::vector<std::string> CommandLine() override {
    int count = 0;
    const win32::UniqueLocalMemory<wchar_t**> args(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> out;
    if (!args) return out;
    for (int i = 0; i < count; ++i) out.push_back(win32::FromWide(args.Get()[i]));
    return out;
  }

  bool HasTempPath2() override { return get_temp_path2.Exists(); }

  Result<std::string> TempPath2() override {
    auto function = get_temp_path2.Get();
    return GrowingBuffer([&](DWORD size, wchar_t* out) { return function(size, out); });
  }

  Result<std::string> TempPath() override {
    return GrowingBuffer([](DWORD size, wchar_t* out) { return GetTempPathW(size, out); });
  }
};

}  // namespace

ProcessEnvironment& SystemProcessEnvironment() {
  static Win32ProcessEnvironment environment;
  return environment;
}

}  // namespace orvel::platform
