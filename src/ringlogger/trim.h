// White space trimming in the Unicode sense (the White_Space property as
// Go's unicode.IsSpace has it), without decoding into a copy: the write path
// of the ring log must not allocate.
#pragma once

#include <string_view>

namespace orvel::ringlogger {

// `text` without leading and trailing white space. Ill-formed UTF-8 is never
// white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace orvel::ringlogger
