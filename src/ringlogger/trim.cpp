#include "ringlogger/trim.h"

#include <cstddef>

namespace orvel::ringlogger {
namespace {

// The UTF-8 forms of the white-space code points beyond ASCII: U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// Matching whole encodings at either end gives the same result as decoding
// the first or last character, because every one of them is well formed.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t LeadingSpaceSize(std::string_view text) {
  if (text.empty()) return 0;
  if (IsAsciiSpace(text.front())) return 1;
  // Every wide space starts with one of these lead bytes.
  const unsigned char lead = static_cast<unsigned char>(text.front());
  if (lead != 0xC2 && (lead < 0xE1 || lead > 0xE3)) return 0;
  for (std::string_view space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

size_t TrailingSpaceSize(std::string_view text) {
  if (text.empty()) return 0;
  if (IsAsciiSpace(text.back())) return 1;
  // Every wide space ends with a continuation byte.
  if ((static_cast<unsigned char>(text.back()) & 0xC0) != 0x80) return 0;
  for (std::string_view space : kWideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (size_t n = LeadingSpaceSize(text)) text.remove_prefix(n);
  while (size_t n = TrailingSpaceSize(text)) text.remove_suffix(n);
  return text;
}

}  // namespace orvel::ringlogger
