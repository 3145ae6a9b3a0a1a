#include "conf/key.h"

#include <gcrypt.h>

#include <mutex>

#include "base/fatal.h"
#include "base/gcrypt_init.h"

namespace orvel::conf {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

bool Key::IsZero() const {
  uint8_t acc = 0;
  for (uint8_t b : bytes) acc |= b;
  // volatile keeps the compiler from turning the loop into an early exit.
  volatile uint8_t result = acc;
  return result == 0;
}

Key Key::Public() const {
  InitGcrypt();
  uint8_t scalar[kKeyLength];
  for (size_t i = 0; i < kKeyLength; ++i) scalar[i] = bytes[i];
  scalar[0] &= 248;
  scalar[31] = (scalar[31] & 127) | 64;
  Key out;
  // A null point means the base point.
  gpg_error_t err = gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out.bytes.data(), scalar, nullptr);
  if (err != 0) Fatal("Curve25519 scalar multiplication failed");
  return out;
}

std::string Key::String() const {
  std::string out;
  out.reserve(44);
  size_t i = 0;
  for (; i + 3 <= kKeyLength; i += 3) {
    uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kBase64Alphabet[v >> 18 & 63];
    out += kBase64Alphabet[v >> 12 & 63];
    out += kBase64Alphabet[v >> 6 & 63];
    out += kBase64Alphabet[v & 63];
  }
  // 32 = 30 + 2: one group of two bytes and one "=".
  uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
  out += kBase64Alphabet[v >> 18 & 63];
  out += kBase64Alphabet[v >> 12 & 63];
  out += kBase64Alphabet[v >> 6 & 63];
  out += '=';
  return out;
}

}  // namespace orvel::conf
