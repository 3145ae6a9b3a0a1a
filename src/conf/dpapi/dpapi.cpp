/*
 * Unprotects a blob through the given DPAPI system and releases the plaintext only when the stored
 * description equals the expected name.
 */
#include "conf/dpapi/dpapi.h"

#include "base/format.h"
#include "base/utf.h"

namespace orvel::conf::dpapi {

Result<std::string> Decrypt(std::string_view data, std::string_view name, platform::Dpapi& system) {
  // Never show a prompt: the service runs without a desktop.
  auto result = system.CryptUnprotectData(data, platform::kCryptProtectUiForbidden);
  if (!result.ok()) return Errorf("unable to decrypt DPAPI protected data: %w", result.error());
  // A blob without a description gets its own message, and must be ruled out before the
  // dereference below.
  if (!result->description) return Error("decrypted data has no associated name");
  if (*result->description != Utf8ToUtf16(name)) {
    return Error("input name does not match the stored name");
  }
  return std::move(result->plaintext);
}

}  // namespace orvel::conf::dpapi
