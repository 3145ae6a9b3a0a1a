#include "driver/driver_log.h"

namespace orvel::driver {

// Until the process-wide ring log exists in this build, the driver's
// messages go to the process logger as ordinary lines.
DriverLogTarget RingLogTarget() { return DriverLogTarget{}; }

}  // namespace orvel::driver
