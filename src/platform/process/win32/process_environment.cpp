// Windows: the running process and the account's temporary directory.
#include <windows.h>

#include <shellapi.h>

#include "platform/process/process_environment.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

// GetTempPath2W has GetTempPathW's signature; the MinGW headers do not
// declare it yet, and older systems lack it, so it is bound by name.
win32::SystemFunction<decltype(&::GetTempPathW)> get_temp_path2{L"kernel32.dll", "GetTempPath2W"};

// Calls a "fill this buffer" function, growing the buffer until it fits.
// `call` returns the length written, or the size needed when too small, or
// 0 on failure.
template <typename Call>
Result<std::string> GrowingBuffer(Call call) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return win32::LastError();
    if (n < buffer.size()) {
      buffer.resize(n);
      return win32::FromWide(buffer);
    }
    buffer.resize(static_cast<size_t>(n) + 1);
  }
}

class Win32ProcessEnvironment final : public ProcessEnvironment {
 public:
  Result<std::string> ExecutablePath() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return win32::LastError();
      // A full buffer means the path was cut short.
      if (n < buffer.size()) {
        buffer.resize(n);
        return win32::FromWide(buffer);
      }
      buffer.resize(buffer.size() * 2);
    }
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
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (args == nullptr) return out;
    for (int i = 0; i < count; ++i) out.push_back(win32::FromWide(args[i]));
    LocalFree(args);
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
