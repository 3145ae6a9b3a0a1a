#include "elevate/privileges.h"

#include <vector>

namespace orvel::elevate {
namespace {

// TOKEN_PRIVILEGES: a 32-bit count, then entries of LUID (low and high
// halves) and attributes, 32 bits each.
constexpr size_t kCountSize = 4;
constexpr size_t kEntrySize = 12;

uint32_t readU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

void writeU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

Status DropAllPrivileges(platform::TokenApi& api, bool retain_driver_loading) {
  uint64_t driver_loading = 0;
  if (retain_driver_loading) {
    auto luid = api.LookupPrivilegeLuid("SeLoadDriverPrivilege");
    if (!luid) return std::move(luid).error();
    driver_loading = *luid;
  }

  auto opened = api.OpenProcessToken(platform::kTokenReadWrite);
  if (!opened) return std::move(opened).error();
  const std::unique_ptr<platform::AccessToken> token = std::move(opened).value();

  // The size query fails by design (the buffer is empty); only the size
  // matters.
  const uint32_t size = token->GetInformation(platform::kTokenPrivilegesClass, {}).returned_length;
  if (size < kCountSize) return Error("GetTokenInformation failed to provide a buffer size");

  std::vector<uint8_t> buffer(size);
  const auto read = token->GetInformation(platform::kTokenPrivilegesClass, buffer);
  if (read.error) return *read.error;
  if (read.returned_length != size) return Error("GetTokenInformation returned incomplete data");

  // A count that claims more entries than the buffer holds would make us
  // read and write past its end.
  const uint32_t count = readU32(buffer.data());
  if (count > (size - kCountSize) / kEntrySize) {
    return Error("GetTokenInformation returned incomplete data");
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* entry = buffer.data() + kCountSize + kEntrySize * i;
    const uint64_t luid = readU32(entry) | static_cast<uint64_t>(readU32(entry + 4)) << 32;
    if (retain_driver_loading && luid == driver_loading) continue;
    writeU32(entry + 8, platform::kPrivilegeRemoved);
  }
  return token->AdjustPrivileges(buffer);
}

Status DropAllPrivileges(bool retain_driver_loading) {
  return DropAllPrivileges(platform::SystemTokenApi(), retain_driver_loading);
}

}  // namespace orvel::elevate
