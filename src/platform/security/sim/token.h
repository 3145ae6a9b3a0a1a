// An in-memory access token for tests: a privilege list that can be edited
// only the way Windows allows (a removed privilege never comes back), and
// its calls recorded and failable through a CallFaults.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/security/token.h"
#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

class TokenApi final : public platform::TokenApi {
 public:
  struct Privilege {
    uint64_t luid = 0;
    uint32_t attributes = 0;
  };

  // Known privilege names and their LUIDs; SeLoadDriverPrivilege is 10 as
  // on Windows.
  TokenApi();

  // Replaces the token's privilege list.
  void SetPrivileges(std::vector<Privilege> privileges);
  std::vector<Privilege> Privileges() const;
  uint64_t LuidOf(const std::string& name) const;

  // Makes the size query report `size` instead of the true size.
  void OverrideReportedSize(std::optional<uint32_t> size);
  // Makes the full read report `bytes` fewer bytes than it wrote.
  void ShortenRead(uint32_t bytes);

  // With faults, each call (LookupPrivilegeValueW, OpenProcessToken, and
  // the token's GetTokenInformation(TokenPrivileges) and
  // AdjustTokenPrivileges) is recorded there and can be failed. Set before
  // the first call.
  CallFaults* faults = nullptr;

  // Token handles opened and not yet closed.
  int OpenTokens() const;
  uint32_t LastDesiredAccess() const;

  Result<uint64_t> LookupPrivilegeLuid(std::string_view name) override;
  Result<std::unique_ptr<AccessToken>> OpenProcessToken(uint32_t desired_access) override;

 private:
  friend class SimAccessToken;

  // Records the call; its planned failure, if any.
  std::optional<Error> enter(std::string_view call);

  mutable std::mutex mutex_;
  std::map<std::string, uint64_t> names_;
  std::vector<Privilege> privileges_;
  std::optional<uint32_t> reported_size_;
  uint32_t short_read_ = 0;
  int open_tokens_ = 0;
  uint32_t last_desired_access_ = 0;
};

}  // namespace orvel::platform::sim
