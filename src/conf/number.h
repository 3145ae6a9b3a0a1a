// Decimal number conversions with the error texts of the conversion that
// failed: `strconv.Atoi: parsing "x": invalid syntax` or
// `... value out of range`.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "conf/quoted_text.h"

namespace orvel::conf {

inline constexpr ErrorKind kNumberSyntax{"invalid syntax"};
inline constexpr ErrorKind kNumberRange{"value out of range"};

// An optionally signed decimal integer that fits 64 bits. The error quotes
// `text` as configuration text standing at `place`.
Result<int64_t> atoi(std::string_view text, const TextPlace& place);

// An unsigned decimal integer (no sign) that fits 32 bits.
Result<uint32_t> parseUint32(std::string_view text, const TextPlace& place);

}  // namespace orvel::conf
