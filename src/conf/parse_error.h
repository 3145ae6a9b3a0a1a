// The single error record of every syntax fault in a configuration text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvel::conf {

// Marks errors made from a ParseError, so callers can tell a syntax fault
// from a failure to read or decrypt.
inline constexpr ErrorKind kParseError{"configuration syntax"};

// `text` as a message may show it: what follows the name of a private or
// preshared key ("PrivateKey", "PresharedKey" in any letter case, wherever
// it stands) becomes "(hidden)", and so does any value that decodes as a
// 32-byte key, unless the text names the public key.
std::string hideSecrets(std::string_view text);

struct ParseError {
  std::string why;       // the reason, already localised
  std::string offender;  // the offending text; may be empty
  // The offender is a public key's value, which is no secret: shown as is.
  bool public_key = false;

  // The reason, ": ", and the offender (secrets hidden) quoted with
  // Go-style escapes.
  std::string Message() const;
  orvel::Error ToError() const;
};

}  // namespace orvel::conf
