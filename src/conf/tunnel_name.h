// Tunnel names: the name of a tunnel, its configuration file and its
// Windows service.
#pragma once

#include <string_view>

namespace orvel::conf {

// 1 to 32 characters of ASCII letters, digits and _ = + . -, not beginning
// or ending with ".", and not a reserved device name (CON, LPT1, ...) alone
// or before its last ".".
bool TunnelNameIsValid(std::string_view name);

bool isReserved(std::string_view name);
bool hasSpecialChars(std::string_view name);

}  // namespace orvel::conf
