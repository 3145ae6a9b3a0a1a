// A stand-in for DPAPI in tests: "protected" blobs are made by Protect and
// carry their description and plaintext in the clear behind a marker, so
// the decryption logic can be tested without Windows.
#pragma once

#include <mutex>
#include <vector>

#include "platform/security/dpapi.h"
#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

class FakeDpapi final : public Dpapi {
 public:
  // A blob for `plaintext` with the description (none when null).
  static std::string Protect(std::string_view plaintext, const char16_t* description);

  Result<UnprotectedData> CryptUnprotectData(std::string_view blob, uint32_t flags) override;

  // The flags of every call so far.
  std::vector<uint32_t> Flags();

  // With faults, each call is recorded there and can be failed (set
  // before the first call).
  CallFaults* faults = nullptr;

 private:
  std::mutex mutex_;
  std::vector<uint32_t> flags_;
};

}  // namespace orvel::platform::sim
