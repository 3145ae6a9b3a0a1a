#include <utf8proc.h>

#include <cstdlib>

#include "tunnel/guid_nfc.h"

namespace orvel::tunnel {

std::string NormalizeNFC(std::string_view text) {
  utf8proc_uint8_t* normalised = nullptr;
  // The length is given, so a NUL inside the text is an ordinary character.
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &normalised,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) return std::string(text);
  std::string result(reinterpret_cast<const char*>(normalised), static_cast<size_t>(length));
  std::free(normalised);
  return result;
}

}  // namespace orvel::tunnel
