/*
 * Simulates a process token's privileges in memory, exchanging them as byte buffers: a 32-bit
 * count, then one entry per privilege. Tokens hold no state of their own; they read and change the
 * one list in the TokenApi that opened them, under its mutex, so a change through one token shows
 * in the others. Tests set the list, inject failures or distort reported sizes, then inspect the
 * result.
 */
#include "platform/security/sim/token.h"

#include <algorithm>
#include <cstring>
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

// Four bytes each for the LUID's low half, its high half and the attributes.
constexpr size_t kEntrySize = 12;

// Writes the low byte first whatever the host's byte order; getU32 is the inverse.
void putU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* in) {
  // The casts come before the shifts because a byte would otherwise be promoted to int, and
  // shifting it by 24 could reach the sign bit.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace

// Keeps a reference to the TokenApi and uses it even in the destructor, so the TokenApi must
// outlive its tokens.
class SimAccessToken final : public AccessToken {
 public:
  explicit SimAccessToken(TokenApi& api) : api_(api) {}
  ~SimAccessToken() override {
    std::lock_guard lock(api_.mutex_);
    --api_.open_tokens_;
  }

  InformationRead GetInformation(uint32_t info_class, std::span<uint8_t> buffer) override {
    std::lock_guard lock(api_.mutex_);
    InformationRead read;
    if (auto injected = api_.enter("GetTokenInformation(TokenPrivileges)")) {
      read.error = *std::move(injected);
      return read;
    }
    if (info_class != kTokenPrivilegesClass) {
      read.error = Error::FromWindows(kErrorInvalidParameter);
      return read;
    }
    // Three privileges need 4 + 12 * 3 = 40 bytes.
    const auto size = static_cast<uint32_t>(4 + kEntrySize * api_.privileges_.size());
    // A caller can pass an empty buffer to learn the size, then call again. The override changes
    // just the size reported here; the check itself uses the real one.
    if (buffer.size() < size) {
      read.returned_length = api_.reported_size_.value_or(size);
      read.error = Error::FromWindows(kErrorInsufficientBuffer);
      return read;
    }
    putU32(buffer.data(), static_cast<uint32_t>(api_.privileges_.size()));
    for (size_t i = 0; i < api_.privileges_.size(); ++i) {
      uint8_t* entry = buffer.data() + 4 + kEntrySize * i;
      putU32(entry, static_cast<uint32_t>(api_.privileges_[i].luid));
      putU32(entry + 4, static_cast<uint32_t>(api_.privileges_[i].luid >> 32));
      putU32(entry + 8, api_.privileges_[i].attributes);
    }
    // The buffer is filled completely and only the reported length shrinks. The min stops it at 0:
    // shortening 40 by 100 gives 0 instead of wrapping round.
    read.returned_length = size - std::min(size, api_.short_read_);
    return read;
  }

  Status AdjustPrivileges(std::span<const uint8_t> new_state) override {
    std::lock_guard lock(api_.mutex_);
    if (auto injected = api_.enter("AdjustTokenPrivileges")) return *std::move(injected);
    if (new_state.size() < 4) return Error::FromWindows(kErrorInvalidParameter);
    const uint32_t count = getU32(new_state.data());
    // The count comes from the caller's buffer, so it is checked against the buffer's size before
    // any entry is read: a count of 2 needs 28 bytes.
    if (new_state.size() < 4 + kEntrySize * count)
      return Error::FromWindows(kErrorInvalidParameter);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = new_state.data() + 4 + kEntrySize * i;
      const uint64_t luid = getU32(entry) | static_cast<uint64_t>(getU32(entry + 4)) << 32;
      const uint32_t attributes = getU32(entry + 8);
      auto& list = api_.privileges_;
      auto found = std::find_if(list.begin(), list.end(),
                                [&](const TokenApi::Privilege& p) { return p.luid == luid; });
      // A LUID that is not in the list is skipped, and the call still succeeds.
      if (found == list.end()) continue;
      // The removed bit wins over any others and drops the entry, so a later GetInformation no
      // longer lists it. Otherwise the new attributes replace the old ones whole. Erasing is
      // harmless to the loop because the search starts afresh for each entry.
      if (attributes & kPrivilegeRemoved) {
        list.erase(found);
      } else {
        found->attributes = attributes;
      }
    }
    return Ok();
  }

 private:
  TokenApi& api_;
};

TokenApi::TokenApi() {
  // No LUID here is 0, which leaves 0 free for LuidOf to mean an unknown name.
  names_ = {{"SeCreateTokenPrivilege", 2},   {"SeLockMemoryPrivilege", 4},
            {"SeIncreaseQuotaPrivilege", 5}, {"SeTcbPrivilege", 7},
            {"SeSecurityPrivilege", 8},      {"SeLoadDriverPrivilege", 10},
            {"SeBackupPrivilege", 17},       {"SeRestorePrivilege", 18},
            {"SeShutdownPrivilege", 19},     {"SeDebugPrivilege", 20},
            {"SeChangeNotifyPrivilege", 23}, {"SeImpersonatePrivilege", 29},
            {"SeCreateGlobalPrivilege", 30}};
}

void TokenApi::SetPrivileges(std::vector<Privilege> privileges) {
  std::lock_guard lock(mutex_);
  privileges_ = std::move(privileges);
}

std::vector<TokenApi::Privilege> TokenApi::Privileges() const {
  std::lock_guard lock(mutex_);
  return privileges_;
}

uint64_t TokenApi::LuidOf(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = names_.find(name);
  return it == names_.end() ? 0 : it->second;
}

// Takes no lock itself; its callers already hold mutex_. Without an injector no call fails this
// way.
std::optional<Error> TokenApi::enter(std::string_view call) {
  if (faults == nullptr) return std::nullopt;
  return faults->Enter(call);
}

// An empty optional brings back the real size.
void TokenApi::OverrideReportedSize(std::optional<uint32_t> size) {
  std::lock_guard lock(mutex_);
  reported_size_ = size;
}

void TokenApi::ShortenRead(uint32_t bytes) {
  std::lock_guard lock(mutex_);
  short_read_ = bytes;
}

int TokenApi::OpenTokens() const {
  std::lock_guard lock(mutex_);
  return open_tokens_;
}

uint32_t TokenApi::LastDesiredAccess() const {
  std::lock_guard lock(mutex_);
  return last_desired_access_;
}

Result<uint64_t> TokenApi::LookupPrivilegeLuid(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto injected = enter("LookupPrivilegeValueW")) return *std::move(injected);
  auto it = names_.find(std::string(name));
  if (it == names_.end()) return Error::FromWindows(kErrorNoSuchPrivilege);
  return it->second;
}

Result<std::unique_ptr<AccessToken>> TokenApi::OpenProcessToken(uint32_t desired_access) {
  std::lock_guard lock(mutex_);
  // A failed open returns before the access is recorded and the token counted, so
  // LastDesiredAccess keeps its earlier value.
  if (auto injected = enter("OpenProcessToken")) return *std::move(injected);
  last_desired_access_ = desired_access;
  // Balanced by the token's destructor, so OpenTokens returns to 0 once the callers have released
  // all their tokens.
  ++open_tokens_;
  return std::unique_ptr<AccessToken>(std::make_unique<SimAccessToken>(*this));
}

}  // namespace orvel::platform::sim
