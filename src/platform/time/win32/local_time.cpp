// Windows: the local zone's offset at an instant, daylight saving included.
#include <windows.h>

#include "platform/time/local_time.h"

namespace orvel::platform {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116'444'736'000'000'000;

int64_t FileTimeOf(const SYSTEMTIME& time) {
  FILETIME file_time{};
  SystemTimeToFileTime(&time, &file_time);
  ULARGE_INTEGER value;
  value.LowPart = file_time.dwLowDateTime;
  value.HighPart = file_time.dwHighDateTime;
  return static_cast<int64_t>(value.QuadPart);
}

class Win32LocalTime final : public LocalTime {
 public:
  int32_t ZoneOffsetSeconds(int64_t unix_nanos) override {
    ULARGE_INTEGER value;
    value.QuadPart = static_cast<uint64_t>(unix_nanos / 100 + kUnixEpochAsFileTime);
    FILETIME utc_file{value.LowPart, value.HighPart};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utc_file, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
      return 0;
    }
    const int64_t difference = FileTimeOf(local) - FileTimeOf(utc);
    // Zones differ from UTC by whole minutes; rounding keeps the result
    // exact whatever the conversion does with the milliseconds.
    const int64_t minutes =
        (difference + (difference < 0 ? -300'000'000 : 300'000'000)) / 600'000'000;
    return static_cast<int32_t>(minutes * 60);
  }
};

}  // namespace

LocalTime& SystemLocalTime() {
  static Win32LocalTime local;
  return local;
}

}  // namespace orvel::platform
