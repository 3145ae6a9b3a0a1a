// Text helpers of the configuration parser: Unicode white space and
// lower-casing one code point at a time.
#pragma once

#include <string>
#include <string_view>

namespace orvel::conf {

// White space by Unicode's White_Space property: tab, line feed, vertical
// tab, form feed, carriage return, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isSpace(char32_t rune);

// Removes leading and trailing white space. Ill-formed UTF-8 is not white
// space and stops the trimming.
std::string_view trimSpace(std::string_view text);

// The simple lower-case mapping of one code point.
char32_t toLowerRune(char32_t rune);

// Lower-cases each code point on its own. The result may differ in length
// from the input (U+212A KELVIN SIGN becomes "k"); ill-formed bytes become
// U+FFFD.
std::string toLower(std::string_view text);

}  // namespace orvel::conf
