#include "base/trim_space.h"

#include "base/utf.h"

namespace orvel {
namespace {

// Unicode white space (the White_Space property).
bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The byte length of the white-space rune at the end of `text`, or 0.
size_t TrailingSpaceSize(std::string_view text) {
  // Step back over continuation bytes to the start of the last rune.
  size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const DecodedRune r = DecodeUtf8(text.substr(start));
  if (r.size != text.size() - start) return 0;
  return IsSpaceRune(r.rune) ? r.size : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune r = DecodeUtf8(text);
    if (!IsSpaceRune(r.rune) || (r.rune == kRuneError && r.size == 1)) break;
    text.remove_prefix(r.size);
  }
  while (!text.empty()) {
    const size_t size = TrailingSpaceSize(text);
    if (size == 0) break;
    text.remove_suffix(size);
  }
  return text;
}

}  // namespace orvel
