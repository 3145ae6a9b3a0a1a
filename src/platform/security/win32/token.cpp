#include "platform/security/token.h"

#include <windows.h>

#include "base/utf.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

class Win32AccessToken final : public AccessToken {
 public:
  explicit Win32AccessToken(HANDLE handle) : handle_(handle) {}
  ~Win32AccessToken() override { CloseHandle(handle_); }
  Win32AccessToken(const Win32AccessToken&) = delete;
  Win32AccessToken& operator=(const Win32AccessToken&) = delete;

  InformationRead GetInformation(uint32_t info_class, std::span<uint8_t> buffer) override {
    InformationRead read;
    DWORD returned = 0;
    if (!GetTokenInformation(handle_, static_cast<TOKEN_INFORMATION_CLASS>(info_class),
                             buffer.empty() ? nullptr : buffer.data(),
                             static_cast<DWORD>(buffer.size()), &returned)) {
      read.error = win32::LastError();
    }
    read.returned_length = returned;
    return read;
  }

  Status AdjustPrivileges(std::span<const uint8_t> new_state) override {
    // AdjustTokenPrivileges does not write through its input; the cast only
    // satisfies the declaration.
    auto* state = reinterpret_cast<TOKEN_PRIVILEGES*>(const_cast<uint8_t*>(new_state.data()));
    if (!AdjustTokenPrivileges(handle_, FALSE, state, 0, nullptr, nullptr)) {
      return win32::LastError();
    }
    return Ok();
  }

 private:
  HANDLE handle_;
};

class Win32TokenApi final : public TokenApi {
 public:
  Result<uint64_t> LookupPrivilegeLuid(std::string_view name) override {
    const std::u16string wide = Utf8ToUtf16(name);
    LUID luid{};
    if (!LookupPrivilegeValueW(nullptr, reinterpret_cast<const wchar_t*>(wide.c_str()), &luid)) {
      return win32::LastError();
    }
    return static_cast<uint64_t>(luid.LowPart) |
           (static_cast<uint64_t>(static_cast<uint32_t>(luid.HighPart)) << 32);
  }

  Result<std::unique_ptr<AccessToken>> OpenProcessToken(uint32_t desired_access) override {
    HANDLE handle = nullptr;
    if (!::OpenProcessToken(GetCurrentProcess(), desired_access, &handle)) {
      return win32::LastError();
    }
    return std::unique_ptr<AccessToken>(std::make_unique<Win32AccessToken>(handle));
  }
};

}  // namespace

TokenApi& SystemTokenApi() {
  static Win32TokenApi api;
  return api;
}

}  // namespace orvel::platform
