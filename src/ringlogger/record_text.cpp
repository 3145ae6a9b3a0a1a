/*
 * Turns a ring record into a line of text: the message is cut out of its slot, and the time stamp
 * is moved to local time and split into calendar fields by integer arithmetic, without allocating
 * here.
 */
#include "ringlogger/record_text.h"

#include <cstdio>
#include <cstring>

namespace orvel::ringlogger {
namespace {

// Calendar fields of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Counts from 0000-03-01 instead, so the leap day ends its year. Day 0 becomes 719468: era 4,
  // year 369 of it, day 306, which gives 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string_view RecordMessage(const logLine& line) {
  if (line.timeNs == 0) return {};
  const void* nul = std::memchr(line.line, 0, sizeof line.line);
  // A slot without a NUL has no certain end, so it reads as empty.
  if (nul == nullptr) return {};
  return std::string_view(line.line, static_cast<const char*>(nul) - line.line);
}

size_t FormatLocalTime(int64_t unix_nanos, platform::LocalTime& zone, char* out, size_t room) {
  // Floor division, so times before 1970 keep a fraction in [0, 1 s).
  int64_t seconds = unix_nanos / 1'000'000'000;
  int64_t nanos = unix_nanos % 1'000'000'000;
  // For -1 ns, division leaves second 0 and -1 ns; this makes it second -1 and 999999999 ns.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= 1;
  }
  seconds += zone.ZoneOffsetSeconds(unix_nanos);
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  const int written = std::snprintf(out, room, "%04lld-%02u-%02u %02d:%02d:%02d.%06ld",
                                    static_cast<long long>(year), month, day,
                                    static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                                    static_cast<int>(rest % 60), static_cast<long>(nanos / 1000));
  if (written < 0) return 0;
  // snprintf returns the length it wanted, so a cut text counts as room - 1; `room` must be at
  // least 1.
  return static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room - 1;
}

size_t FormatRecordText(int64_t unix_nanos, platform::LocalTime& zone, std::string_view message,
                        char* out) {
  // `out` must hold 26 + 2 + 511 + 1 = 540 bytes for the longest message; the result has no
  // terminating NUL.
  size_t length = FormatLocalTime(unix_nanos, zone, out, 33);
  out[length++] = ':';
  out[length++] = ' ';
  const size_t text = message.size() < kMaxLogLineLength ? message.size() : kMaxLogLineLength - 1;
  std::memcpy(out + length, message.data(), text);
  length += text;
  out[length++] = '\n';
  return length;
}

}  // namespace orvel::ringlogger
