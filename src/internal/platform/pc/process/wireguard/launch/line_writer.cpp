/*
 * Turns a message into a stamped line on standard output. Log's values pass through logValues,
 * which joins them into one text, to logInner, which builds the whole line in the writer's buffer
 * and hands it over in one write. The mutex is held from the reset to the release of that buffer,
 * so threads sharing a writer cannot mix their lines.
 */
#include "internal/platform/pc/process/wireguard/launch/line_writer.h"

#include <cstdio>

#include "base/time_format.h"
#include "shared/process/log_text.h"

namespace orvel::wireguard::launch {

const TimeZone& GetUtc8Zone() {
  static const TimeZone* zone = new TimeZone{"UTC8", 8 * 60 * 60};
  return *zone;
}

std::string FormatUtc8Stamp(int64_t unix_nanos, const TimeZone& zone) {
  const CivilTime t = CivilTimeAt(unix_nanos, zone.offset_seconds);
  const int32_t offset = zone.offset_seconds;
  // The sign is printed separately, so the hours come from the absolute offset: 28,800 / 3,600
  // gives "+08".
  const int32_t offset_hours = (offset < 0 ? -offset : offset) / 3600;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04lld%02d%02d_%02d%02d%02d.%06d%c%02d",
                static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second,
                t.nanosecond / 1000, offset < 0 ? '-' : '+', offset_hours);
  return stamp;
}

LineWriter::LineWriter(platform::Clock& clock, platform::StdHandles& std_handles)
    : clock_(clock), std_handles_(std_handles) {}

void LineWriter::logInner(const Producer& producer) {
  // A producer runs under this lock and must not call the same writer again: std::mutex is not
  // recursive.
  std::lock_guard lock(mutex_);
  buffer_.Reset();
  buffer_.Write(FormatUtc8Stamp(clock_.UnixNanos(), GetUtc8Zone()));
  buffer_.Write(" ");
  producer(buffer_);
  // The producer's own line feed gives way to exactly one.
  buffer_.RemoveLast();
  buffer_.Write("\n");
  (void)std_handles_.WriteStdOutput(buffer_.Bytes());
  // One long line must not keep a large buffer for the rest of the process.
  if (buffer_.Bytes().size() > kMaxKeptBuffer) buffer_.Release();
}

void LineWriter::logValues(std::initializer_list<FormatArg> values) {
  std::string message = process::joinLogMessage(values);
  // logInner removes the last byte of what the producer wrote; without this line feed the message
  // would lose its final character.
  message += '\n';
  // Capturing by reference is enough because logInner calls the producer before it returns.
  logInner([&message](BufWriter& buffer) { buffer.Write(message); });
}

size_t LineWriter::BufferCapacity() {
  std::lock_guard lock(mutex_);
  return buffer_.Capacity();
}

LineWriter& ProcessLineWriter() {
  static LineWriter* writer = new LineWriter(platform::SystemClock(), platform::SystemStdHandles());
  return *writer;
}

}  // namespace orvel::wireguard::launch
