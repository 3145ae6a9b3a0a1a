// DPAPI decryption (CryptUnprotectData) of data protected for the current
// user or machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvel::platform {

inline constexpr uint32_t kCryptProtectUiForbidden = 0x1;

struct UnprotectedData {
  std::string plaintext;  // copied; the system's buffer is already released
  // The blob's description, when one came back (the system's buffer is
  // released too).
  std::optional<std::u16string> description;
};

class Dpapi {
 public:
  virtual ~Dpapi() = default;
  // CryptUnprotectData with `blob` as input (an empty blob for empty data),
  // no additional entropy, no prompt structure, `flags`, and the
  // description asked for.
  virtual Result<UnprotectedData> CryptUnprotectData(std::string_view blob, uint32_t flags) = 0;
};

// The system's DPAPI; on the host, every call fails. Lives for the process.
Dpapi& SystemDpapi();

}  // namespace orvel::platform
