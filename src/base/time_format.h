// Calendar arithmetic and the time stamp forms our logs use. The instant is
// given in nanoseconds since 1970-01-01 00:00:00 UTC and the zone as its
// offset east of UTC in seconds, so the result depends on nothing but the
// arguments.
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

struct CivilTime {
  int64_t year;
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
  int nanosecond;
};

// The date and time of day at `unix_nanos` in a zone `offset_seconds` east
// of UTC (proleptic Gregorian calendar).
CivilTime CivilTimeAt(int64_t unix_nanos, int32_t offset_seconds);

// RFC 3339 with fractional seconds: "2024-03-05T07:08:09.5+01:00". The
// fraction keeps up to nine digits without trailing zeros and is left out
// with its point when zero; the zone is "Z" for a zero offset, else a sign
// and "hh:mm".
std::string FormatRfc3339Nano(int64_t unix_nanos, int32_t offset_seconds);

}  // namespace orvel
