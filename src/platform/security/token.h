// The access-token port: the few security calls needed to strip the
// process's privileges once the tunnel no longer needs them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace orvel::platform {

// Token information class for the privilege list (TokenPrivileges).
inline constexpr uint32_t kTokenPrivilegesClass = 3;
// TOKEN_READ | TOKEN_WRITE: query the token and adjust its privileges.
inline constexpr uint32_t kTokenReadWrite = 0x00020008 | 0x000200E0;
// Privilege attribute that removes the privilege from the token for good.
inline constexpr uint32_t kPrivilegeRemoved = 0x00000004;

// An open access token; the handle is closed when the object is destroyed.
class AccessToken {
 public:
  virtual ~AccessToken() = default;

  struct InformationRead {
    uint32_t returned_length = 0;  // bytes written, or bytes needed
    std::optional<Error> error;    // set when the call returned failure
  };
  // GetTokenInformation(token, info_class, buffer, size, &returned_length).
  // An empty buffer asks only for the size needed.
  virtual InformationRead GetInformation(uint32_t info_class, std::span<uint8_t> buffer) = 0;

  // AdjustTokenPrivileges(token, FALSE, new_state, 0, nullptr, nullptr);
  // `new_state` is a TOKEN_PRIVILEGES list in its in-memory form.
  virtual Status AdjustPrivileges(std::span<const uint8_t> new_state) = 0;
};

class TokenApi {
 public:
  virtual ~TokenApi() = default;

  // LookupPrivilegeValueW(nullptr, name, &luid); the LUID as LowPart |
  // HighPart << 32.
  virtual Result<uint64_t> LookupPrivilegeLuid(std::string_view name) = 0;

  // OpenProcessToken(GetCurrentProcess(), desired_access, &token).
  virtual Result<std::unique_ptr<AccessToken>> OpenProcessToken(uint32_t desired_access) = 0;
};

// The operating system's token functions; lives for the whole process.
TokenApi& SystemTokenApi();

}  // namespace orvel::platform
