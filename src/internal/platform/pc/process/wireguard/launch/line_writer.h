// The launch step's own line writer: one line per call on the process's
// standard output (which the process log has pointed at the shared log
// file), with a compact time stamp in the fixed zone "UTC8":
//
//   20240305_150809.123456+08 Tunnel Service run error: ...
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "base/format.h"
#include "platform/process/std_handles.h"
#include "platform/time/clock.h"

namespace orvel::wireguard::launch {

// A growable byte buffer: Write appends everything it is given, Reset
// empties it and keeps its storage.
class BufWriter {
 public:
  void Write(std::string_view bytes) { bytes_.append(bytes); }
  void Reset() { bytes_.clear(); }
  void RemoveLast() {
    if (!bytes_.empty()) bytes_.pop_back();
  }
  const std::string& Bytes() const { return bytes_; }
  size_t Capacity() const { return bytes_.capacity(); }
  // Gives the storage back.
  void Release() { std::string().swap(bytes_); }

 private:
  std::string bytes_;
};

struct TimeZone {
  std::string name;
  int32_t offset_seconds;  // east of UTC, no daylight saving
};

// "UTC8", eight hours east of UTC; made on first use, kept for the process.
const TimeZone& GetUtc8Zone();

// "YYYYMMDD_hhmmss.uuuuuu+08" for `unix_nanos` in `zone`.
std::string FormatUtc8Stamp(int64_t unix_nanos, const TimeZone& zone);

// Appends one line's message to the buffer, ending in a line feed.
using Producer = std::function<void(BufWriter&)>;

// A buffer kept larger than this after a line is dropped.
inline constexpr size_t kMaxKeptBuffer = 4096;

class LineWriter {
 public:
  LineWriter(platform::Clock& clock, platform::StdHandles& std_handles);

  // Stamp, blank, the producer's message with exactly one line feed at its
  // end, written to standard output in one write (its result ignored).
  void logInner(const Producer& producer);

  // logInner with the values in their default text form, blank-separated.
  void logValues(std::initializer_list<FormatArg> values);
  template <typename... Values>
  void Log(const Values&... values) {
    logValues({FormatArg(values)...});
  }

  // The line buffer's storage now (for tests of its release).
  size_t BufferCapacity();

 private:
  platform::Clock& clock_;
  platform::StdHandles& std_handles_;
  std::mutex mutex_;
  BufWriter buffer_;
};

// The process-wide writer over the real clock and standard output; never
// destroyed, so a late line at exit still finds it.
LineWriter& ProcessLineWriter();

}  // namespace orvel::wireguard::launch
