/*
 * Turns decimal text into integers, detecting overflow before it can happen. Both public
 * conversions share parseDigits and differ in the limit they pass; atoi first strips a sign, while
 * parseUint32 leaves it to be refused as a non-digit. Errors quote the whole original text, sign
 * included, after hideSecrets has filtered it for its place.
 */
#include "conf/number.h"

#include <limits>

#include "base/format.h"

namespace orvel::conf {
namespace {

Error syntaxError(std::string_view function, std::string_view text, const TextPlace& place) {
  return Error::OfKind(kNumberSyntax, Sprintf("strconv.%s: parsing %s: invalid syntax", function,
                                              QuoteGo(hideSecrets(text, place))));
}

Error rangeError(std::string_view function, std::string_view text, const TextPlace& place) {
  return Error::OfKind(kNumberRange, Sprintf("strconv.%s: parsing %s: value out of range", function,
                                             QuoteGo(hideSecrets(text, place))));
}

enum class Failure { kNone, kSyntax, kRange };

// Decimal digits only; stops at the first overflow, which wins over a bad
// character further on.
Failure parseDigits(std::string_view digits, uint64_t max, uint64_t& value) {
  if (digits.empty()) return Failure::kSyntax;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Failure::kSyntax;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + d > max without computing it. For max 4294967295 and value 429496729, d =
    // 5 passes, but d = 6 gives a bound of 429496728 and fails.
    if (value > (max - d) / 10) return Failure::kRange;
    value = value * 10 + d;
  }
  return Failure::kNone;
}

}  // namespace

Result<int64_t> atoi(std::string_view text, const TextPlace& place) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // The negative range reaches one further than the positive, to -2^63.
  const uint64_t max = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  switch (parseDigits(digits, max, value)) {
    case Failure::kSyntax:
      return syntaxError("Atoi", text, place);
    case Failure::kRange:
      return rangeError("Atoi", text, place);
    case Failure::kNone:
      break;
  }
  // Negating while unsigned avoids signed overflow for the magnitude 2^63, which int64_t cannot
  // hold as a positive number.
  if (negative) return static_cast<int64_t>(0 - value);
  return static_cast<int64_t>(value);
}

Result<uint32_t> parseUint32(std::string_view text, const TextPlace& place) {
  uint64_t value = 0;
  switch (parseDigits(text, std::numeric_limits<uint32_t>::max(), value)) {
    case Failure::kSyntax:
      return syntaxError("ParseUint", text, place);
    case Failure::kRange:
      return rangeError("ParseUint", text, place);
    case Failure::kNone:
      break;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace orvel::conf
