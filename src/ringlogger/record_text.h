// The reading side's text form of one record:
// "2006-01-02 15:04:05.000000: text\n", the time in the machine's local
// zone with microseconds (truncated). Shared by dumps and by followers of a
// live log, so both print a record the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/time/local_time.h"
#include "ringlogger/layout.h"

namespace orvel::ringlogger {

// Room for the longest line: a time stamp of up to 32 bytes, ": ", 511 bytes
// of text and the line feed.
inline constexpr size_t kRecordTextRoom = 32 + 2 + kMaxLogLineLength + 1;

// The text of a record, or an empty view when a reader must skip it: time 0
// (empty or being written), an empty text, or no NUL in the text room.
std::string_view RecordMessage(const logLine& line);

// Writes the time `unix_nanos` in the zone of `zone` as
// "2006-01-02 15:04:05.000000" into `out` and returns its length.
size_t FormatLocalTime(int64_t unix_nanos, platform::LocalTime& zone, char* out, size_t room);

// Formats "time: message\n" into `out` (kRecordTextRoom bytes) and returns
// the length.
size_t FormatRecordText(int64_t unix_nanos, platform::LocalTime& zone, std::string_view message,
                        char* out);

}  // namespace orvel::ringlogger
