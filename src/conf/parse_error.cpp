/*
 * Renders a syntax fault as localised text, passing the offender through hideSecrets before
 * quoting it.
 */
#include "conf/parse_error.h"

#include "l18n/l18n.h"

namespace orvel::conf {

std::string ParseError::Message() const {
  return l18n::Sprintf("%s: %q", why, hideSecrets(offender, place));
}

orvel::Error ParseError::ToError() const { return orvel::Error::OfKind(kParseError, Message()); }

}  // namespace orvel::conf
