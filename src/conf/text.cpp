/*
 * Trims Unicode white space from both ends of UTF-8 text and lower-cases it code point by code
 * point. Trimming returns a view into the caller's text, while lower-casing builds a new string,
 * using a sorted range table for code points beyond ASCII.
 */
#include "conf/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/utf.h"

namespace orvel::conf {
namespace {

// Covers first, first + step and so on up to last. With first 0x100, step 2 and offset 1, 0x100
// becomes 0x101 and 0x101 stays.
struct LowerRange {
  char32_t first;
  char32_t last;
  int32_t offset;
  uint32_t step;
};

// Must be sorted by first without overlaps, for the binary search, and each step must be non-zero.
constexpr LowerRange kLowerRanges[] = {
#include "conf/lower_case_table.inc"
};

bool isAsciiText(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool isSpace(char32_t r) {
  if (r <= 0xFF) {
    return r == ' ' || (r >= '\t' && r <= '\r') || r == 0x85 || r == 0xA0;
  }
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    DecodedRune d = DecodeUtf8(text);
    if (d.size == 0 || (d.rune == kRuneError && d.size == 1) || !isSpace(d.rune)) break;
    text.remove_prefix(d.size);
  }
  while (!text.empty()) {
    // Find the start of the last code point: at most four bytes back.
    size_t start = text.size() - 1;
    // For U+3000, bytes E3 80 80, this goes back two bytes to E3.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    DecodedRune d = DecodeUtf8(text.substr(start));
    if (start + d.size != text.size()) {
      // The last bytes are not a whole code point: ill-formed, not space.
      break;
    }
    if (d.rune == kRuneError && d.size == 1) break;
    if (!isSpace(d.rune)) break;
    text.remove_suffix(d.size);
  }
  return text;
}

char32_t toLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // Finds the first range starting after r; only the one before it can contain r.
  auto it = std::upper_bound(std::begin(kLowerRanges), std::end(kLowerRanges), r,
                             [](char32_t v, const LowerRange& range) { return v < range.first; });
  if (it == std::begin(kLowerRanges)) return r;
  const LowerRange& range = *std::prev(it);
  if (r > range.last || (r - range.first) % range.step != 0) return r;
  return static_cast<char32_t>(static_cast<int32_t>(r) + range.offset);
}

std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // ASCII text keeps its length and needs no decoding.
  if (isAsciiText(text)) {
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
  }
  while (!text.empty()) {
    DecodedRune d = DecodeUtf8(text);
    AppendUtf8(out, toLowerRune(d.rune));
    text.remove_prefix(d.size);
  }
  return out;
}

}  // namespace orvel::conf
