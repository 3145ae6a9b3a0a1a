// Where the driver's own log messages go. They arrive on the library's
// threads with the driver's time stamps; once the ring log is open they are
// stored with those time stamps, so the log shows when the driver acted, not
// when we got to write it down.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace orvel::driver {

struct DriverLogTarget {
  // Whether the process logger writes into the ring log.
  std::function<bool()> ring_log_in_use;
  // Stores one ring-log line with the given time (nanoseconds since 1970).
  std::function<void(std::string_view line, int64_t unix_nanos)> write_with_timestamp;
};

// The process's ring log.
DriverLogTarget RingLogTarget();

// The driver's time stamp (100 ns units since 1601-01-01 UTC) as
// nanoseconds since 1970-01-01 UTC.
int64_t DriverTimestampToUnixNanos(uint64_t timestamp);

// The logger callback's work: into the ring log as prefix + message with the
// driver's time, or as an ordinary line of the process logger.
void LogDriverMessage(const DriverLogTarget& target, uint64_t timestamp,
                      std::u16string_view message);

}  // namespace orvel::driver
