/*
 * Reads and adjusts the privileges of the current process's token through the Win32 API. A caller
 * looks up LUIDs by name and opens the token through the shared API object, then queries and
 * adjusts through the returned token, which owns the handle. Failures are turned into errors right
 * after the failing call, before the last error can change.
 */
#include "platform/security/token.h"

#include <windows.h>

#include <utility>

#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

class Win32AccessToken final : public AccessToken {
 public:
  explicit Win32AccessToken(win32::UniqueHandle handle) : handle_(std::move(handle)) {}

  // An empty buffer is passed as null with size 0. That call fails, yet returned_length then holds
  // the size needed, so the length is filled in on failure too and both fields can be set at once.
  InformationRead GetInformation(uint32_t info_class, std::span<uint8_t> buffer) override {
    InformationRead read;
    DWORD returned = 0;
    if (!GetTokenInformation(handle_.Get(), static_cast<TOKEN_INFORMATION_CLASS>(info_class),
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
    if (!AdjustTokenPrivileges(handle_.Get(), FALSE, state, 0, nullptr, nullptr)) {
      return win32::LastError();
    }
    return Ok();
  }

 private:
  win32::UniqueHandle handle_;
};

class Win32TokenApi final : public TokenApi {
 public:
  Result<uint64_t> LookupPrivilegeLuid(std::string_view name) override {
    LUID luid{};
    if (!LookupPrivilegeValueW(nullptr, win32::ToWide(name).c_str(), &luid)) {
      return win32::LastError();
    }
    // Joins the two halves: LowPart 10 with HighPart 0 gives 10, and with HighPart 1 gives
    // 4294967306.
    return static_cast<uint64_t>(luid.LowPart) |
           (static_cast<uint64_t>(static_cast<uint32_t>(luid.HighPart)) << 32);
  }

  Result<std::unique_ptr<AccessToken>> OpenProcessToken(uint32_t desired_access) override {
    win32::UniqueHandle handle;
    // The leading :: is needed because this method hides the Windows function of the same name.
    if (!::OpenProcessToken(GetCurrentProcess(), desired_access, handle.Put())) {
      return win32::LastError();
    }
    return std::unique_ptr<AccessToken>(std::make_unique<Win32AccessToken>(std::move(handle)));
  }
};

}  // namespace

TokenApi& SystemTokenApi() {
  static Win32TokenApi api;
  return api;
}

}  // namespace orvel::platform
