// Address family values as Windows defines them (AF_UNSPEC, AF_INET,
// AF_INET6), shared by every port that passes one.
#pragma once

#include <cstdint>

namespace orvel::platform {

inline constexpr uint16_t kAfUnspec = 0;
inline constexpr uint16_t kAfInet = 2;
inline constexpr uint16_t kAfInet6 = 23;

}  // namespace orvel::platform
