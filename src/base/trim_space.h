// Trimming white space by Unicode's rules, for the texts that come from
// outside (names, log messages, rights fields of a security descriptor).
#pragma once

#include <string_view>

namespace orvel {

// White space at both ends removed (blanks, tabs, line breaks, and Unicode
// spaces such as U+00A0, U+2028); white space inside stays.
std::string_view TrimSpace(std::string_view text);

}  // namespace orvel
