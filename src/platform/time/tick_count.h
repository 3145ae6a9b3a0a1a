// Milliseconds since the system started: GetTickCount64 on Windows,
// CLOCK_BOOTTIME on Linux.
#pragma once

#include <cstdint>

namespace orvel::platform {

uint64_t SystemTickCount64();

}  // namespace orvel::platform
