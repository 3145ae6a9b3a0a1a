// The single error record of every syntax fault in a configuration text.
#pragma once

#include <string>

#include "base/error.h"
#include "conf/quoted_text.h"

namespace orvel::conf {

// Marks errors made from a ParseError, so callers can tell a syntax fault
// from a failure to read or decrypt.
inline constexpr ErrorKind kParseError{"configuration syntax"};

struct ParseError {
  std::string why;       // the reason, already localised
  std::string offender;  // the offending text; may be empty
  TextPlace place;       // where the offender stands, which decides what it shows

  // The reason, ": ", and the offender (secrets hidden) quoted with
  // Go-style escapes.
  std::string Message() const;
  orvel::Error ToError() const;
};

}  // namespace orvel::conf
