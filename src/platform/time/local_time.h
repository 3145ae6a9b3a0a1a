// The local-time port: the machine's time zone, for time stamps in local
// time. The instant itself comes from the Clock port.
#pragma once

#include <cstdint>

namespace orvel::platform {

class LocalTime {
 public:
  virtual ~LocalTime() = default;

  // Seconds east of UTC of the local zone at the instant `unix_nanos`,
  // daylight saving included (SystemTimeToTzSpecificLocalTime;
  // localtime_r's tm_gmtoff).
  virtual int32_t ZoneOffsetSeconds(int64_t unix_nanos) = 0;
};

// The machine's zone; lives for the whole process.
LocalTime& SystemLocalTime();

}  // namespace orvel::platform
