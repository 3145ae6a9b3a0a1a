// UTF-8 and UTF-16 text helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kRuneError for an ill-formed sequence
  size_t size;    // bytes consumed; 1 for an ill-formed sequence, 0 at the end
};

// Decodes the first UTF-8 sequence of `text` the way Go's
// utf8.DecodeRuneInString does: an ill-formed sequence (overlong, surrogate,
// above U+10FFFF, truncated) yields kRuneError with size 1.
DecodedRune DecodeUtf8(std::string_view text);

// Appends the UTF-8 form of `rune` (kRuneError for an invalid code point).
void AppendUtf8(std::string& out, char32_t rune);

// UTF-8 <-> UTF-16. Ill-formed input is replaced by U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace orvel
