/*
 * Forwards to GetTickCount64, whose count includes time spent asleep.
 */
#include <windows.h>

#include "platform/time/tick_count.h"

namespace orvel::platform {

uint64_t SystemTickCount64() { return GetTickCount64(); }

}  // namespace orvel::platform
