#include "base/format.h"

namespace orvel {

// Non-printable code points outside ASCII: the separators and format,
// control, surrogate, private-use and unassigned code points that matter for
// the texts we quote. A full table generated from the Unicode data can
// replace this list without changing callers.
bool IsPrintRune(char32_t rune) {
  if (rune < 0x20 || rune == 0x7F) return false;
  if (rune < 0x7F) return true;
  if (rune >= 0x80 && rune <= 0xA0) return false;
  if (rune == 0xAD) return false;
  if (rune >= 0x2000 && rune <= 0x200F) return false;
  if (rune >= 0x2028 && rune <= 0x202F) return false;
  if (rune >= 0x205F && rune <= 0x206F) return false;
  if (rune == 0x3000 || rune == 0xFEFF || rune == 0x1680 || rune == 0x180E) return false;
  if (rune >= 0xD800 && rune <= 0xF8FF) return false;
  if (rune >= 0xFFF0 && rune <= 0xFFFB) return false;
  if (rune == 0xFFFE || rune == 0xFFFF) return false;
  if (rune >= 0xE0000) return false;
  if (rune > 0x10FFFF) return false;
  return true;
}

}  // namespace orvel
