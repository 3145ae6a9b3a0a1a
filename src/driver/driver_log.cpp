#include "driver/driver_log.h"

#include <string>

#include "base/logger.h"
#include "base/utf.h"

namespace orvel::driver {
namespace {

// 1970-01-01 minus 1601-01-01, in 100 ns units.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

}  // namespace

int64_t DriverTimestampToUnixNanos(uint64_t timestamp) {
  // Unsigned arithmetic wraps instead of overflowing for time stamps the
  // driver should never send (before 1970 or after 2262); the cast back
  // gives the two's-complement value.
  return static_cast<int64_t>((timestamp - kUnixEpochAsFileTime) * 100);
}

void LogDriverMessage(const DriverLogTarget& target, uint64_t timestamp,
                      std::u16string_view message) {
  const std::string text = Utf16ToUtf8(message);
  if (target.ring_log_in_use && target.ring_log_in_use() && target.write_with_timestamp) {
    target.write_with_timestamp(ProcessLogger::Get().Prefix() + text,
                                DriverTimestampToUnixNanos(timestamp));
    return;
  }
  ProcessLogger::Get().Print(text);
}

}  // namespace orvel::driver
