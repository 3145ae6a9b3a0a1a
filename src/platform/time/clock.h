// The clock port. The interface itself lives in base (base/clock.h), so that
// queues and the process logger can wait and read the time without reaching
// up into this layer; this header keeps the platform names for it and gives
// the operating system's clock.
#pragma once

#include "base/clock.h"

namespace orvel::platform {

using Timer = ::orvel::Timer;
using Clock = ::orvel::Clock;

// The operating system's clock; lives for the whole process.
Clock& SystemClock();

}  // namespace orvel::platform
