// A WireGuard key: 32 bytes of a Curve25519 private or public key, or of a
// preshared symmetric key. All zero means the key is absent.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvel::conf {

inline constexpr size_t kKeyLength = 32;

struct Key {
  std::array<uint8_t, kKeyLength> bytes{};

  // True when all 32 bytes are zero. Looks at every byte whatever it finds,
  // so the time taken says nothing about a secret key.
  bool IsZero() const;

  // The public key of this private key: X25519 of the (clamped) key and the
  // base point.
  Key Public() const;

  // Standard base64 with padding, 44 characters.
  std::string String() const;

  friend bool operator==(const Key& a, const Key& b) { return a.bytes == b.bytes; }
  friend bool operator!=(const Key& a, const Key& b) { return !(a == b); }
};

}  // namespace orvel::conf
