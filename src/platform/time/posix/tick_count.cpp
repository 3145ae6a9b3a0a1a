/*
 * Turns the boot clock, which counts suspended time too, into whole milliseconds, rounding down.
 */
#include <time.h>

#include "platform/time/tick_count.h"

namespace orvel::platform {

uint64_t SystemTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace orvel::platform
