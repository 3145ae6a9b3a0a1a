// The first line the tunnel service logs about itself.
#pragma once

#include <string>

#include "platform/system/os_version.h"

namespace orvel::services {

// "Starting <at boot> <user agent>", e.g.
// "Starting at boot WireGuard/1.0.1 (Windows 10.0.19045; amd64)".
std::string StartingBanner(bool started_at_boot, const std::string& user_agent);

// Logs the banner for this process.
void PrintStarting();
// Logs the banner with the system `os` describes.
void PrintStarting(bool started_at_boot, platform::OsVersionApi& os);

}  // namespace orvel::services
