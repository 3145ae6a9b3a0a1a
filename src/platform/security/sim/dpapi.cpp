/*
 * Packs a plaintext and an optional description into an unencrypted blob, and parses such blobs
 * back with bounds checks. Both directions must agree on the byte layout. The parser also consults
 * the optional fault injector and logs the flags it was given under a mutex.
 */
#include "platform/security/sim/dpapi.h"
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

constexpr std::string_view kMarker = "FAKEDPAPI";

}  // namespace

// Layout: marker, one byte telling whether a description follows, the
// description's length in UTF-16 units (4 bytes little-endian), its units,
// then the plaintext.
std::string FakeDpapi::Protect(std::string_view plaintext, const char16_t* description) {
  std::string blob(kMarker);
  // This byte keeps a null description apart from an empty one, as both have length 0.
  blob += description != nullptr ? '\1' : '\0';
  std::u16string d = description != nullptr ? std::u16string(description) : std::u16string();
  const uint32_t n = static_cast<uint32_t>(d.size());
  for (int i = 0; i < 4; ++i) blob += static_cast<char>(n >> (8 * i));
  for (char16_t c : d) {
    blob += static_cast<char>(c & 0xFF);
    blob += static_cast<char>(c >> 8);
  }
  blob += plaintext;
  return blob;
}

Result<UnprotectedData> FakeDpapi::CryptUnprotectData(std::string_view blob, uint32_t flags) {
  // An injected failure returns before the flags are logged.
  if (faults != nullptr) {
    if (auto injected = faults->Enter("CryptUnprotectData")) return *injected;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_.push_back(flags);
  }
  // The 5 covers the description byte and the four length bytes, so the reads up to the length
  // stay in range.
  if (blob.size() < kMarker.size() + 5 || blob.substr(0, kMarker.size()) != kMarker) {
    return Error::FromWindows(kErrorInvalidData);
  }
  size_t at = kMarker.size();
  const bool has_description = blob[at++] != '\0';
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<uint32_t>(static_cast<unsigned char>(blob[at++])) << (8 * i);
  // The 64-bit product cannot wrap: n = 0x80000000 would give 0 in 32 bits and pass.
  if (blob.size() - at < 2ull * n) return Error::FromWindows(kErrorInvalidData);
  std::u16string d;
  for (uint32_t i = 0; i < n; ++i, at += 2) {
    d += static_cast<char16_t>(static_cast<unsigned char>(blob[at]) |
                               static_cast<unsigned char>(blob[at + 1]) << 8);
  }
  UnprotectedData data;
  // Whatever follows the description is plaintext, possibly empty.
  data.plaintext = std::string(blob.substr(at));
  if (has_description) data.description = std::move(d);
  return data;
}

std::vector<uint32_t> FakeDpapi::Flags() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flags_;
}

}  // namespace orvel::platform::sim
