/*
 * Turns a nanosecond count into calendar fields by integer arithmetic and prints them as a time
 * stamp. CivilTimeAt shifts the instant by the zone offset, splits it into whole days and seconds
 * within the day, and derives the date from the day count. FormatRfc3339Nano prints those fields,
 * then adds the fraction and the zone.
 */
#include "base/time_format.h"

#include <cstdio>

namespace orvel {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// Rounds down where "/" rounds towards zero: FloorDiv(-1, 86'400) is -1, not 0, which keeps the
// remainders non-negative before 1970.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

CivilTime CivilTimeAt(int64_t unix_nanos, int32_t offset_seconds) {
  const int64_t seconds = FloorDiv(unix_nanos, kNanosPerSecond) + offset_seconds;
  const auto nanos =
      static_cast<int>(unix_nanos - FloorDiv(unix_nanos, kNanosPerSecond) * kNanosPerSecond);
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const int64_t in_day = seconds - days * kSecondsPerDay;

  // Days since 1970-01-01 to a date, counting in 400-year eras that start
  // on 0000-03-01 so leap days fall at the end of each year.
  const int64_t z = days + 719'468;
  const int64_t era = FloorDiv(z, 146'097);
  const int64_t doe = z - era * 146'097;
  // The corrections take out leap days so that 365 divides evenly into years: day 1460, the leap
  // day ending year 3, gives 1459 / 365 = 3.
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and (153 * mp + 2) / 5 is the number of days before month mp: 31
  // for 1, 61 for 2.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  CivilTime t{};
  t.year = year;
  t.month = static_cast<int>(month);
  t.day = static_cast<int>(day);
  t.hour = static_cast<int>(in_day / 3600);
  t.minute = static_cast<int>(in_day / 60 % 60);
  t.second = static_cast<int>(in_day % 60);
  t.nanosecond = nanos;
  return t;
}

std::string FormatRfc3339Nano(int64_t unix_nanos, int32_t offset_seconds) {
  const CivilTime t = CivilTimeAt(unix_nanos, offset_seconds);
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02d",
                        static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
  std::string out(buffer, static_cast<size_t>(n));
  if (t.nanosecond != 0) {
    n = std::snprintf(buffer, sizeof buffer, ".%09d", t.nanosecond);
    // A nonzero nanosecond has a nonzero digit, so the trimming stops before it reaches the point.
    std::string fraction(buffer, static_cast<size_t>(n));
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (offset_seconds == 0) {
    out += 'Z';
  } else {
    const char sign = offset_seconds < 0 ? '-' : '+';
    const int32_t minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
    n = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", sign, minutes / 60, minutes % 60);
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace orvel
