// Standard base64 (RFC 4648 alphabet, "=" padding required). A failure
// names the position of the first bad byte:
// "illegal base64 data at input byte 40".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvel::conf {

Result<std::vector<uint8_t>> decodeBase64(std::string_view text);

}  // namespace orvel::conf
