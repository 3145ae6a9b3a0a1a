// How the tunnel service describes itself and the system it runs on, for the
// start banner.
#pragma once

#include <string>
#include <string_view>

#include "platform/system/os_version.h"

namespace orvel::version {

inline constexpr std::string_view kNumber = "1.0.1";
inline constexpr std::string_view kArch = "amd64";

// "WireGuard/1.0.1 (<OsName>; amd64)".
std::string UserAgent(platform::OsVersionApi& os);
std::string UserAgent();

// "Windows[ Controller| Server][ Core] major.minor.build".
std::string OsName(platform::OsVersionApi& os);
std::string OsName();

// True on a Server Core or Nano Server installation (no desktop shell).
bool OsIsCore(platform::OsVersionApi& os);
bool OsIsCore();

}  // namespace orvel::version
