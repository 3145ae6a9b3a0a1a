// Linux: the local zone's offset from the C library's zone data.
#include <ctime>

#include "platform/time/local_time.h"

namespace orvel::platform {
namespace {

class PosixLocalTime final : public LocalTime {
 public:
  int32_t ZoneOffsetSeconds(int64_t unix_nanos) override {
    const time_t seconds = static_cast<time_t>(unix_nanos / 1'000'000'000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return 0;
    return static_cast<int32_t>(local.tm_gmtoff);
  }
};

}  // namespace

LocalTime& SystemLocalTime() {
  static PosixLocalTime local;
  return local;
}

}  // namespace orvel::platform
