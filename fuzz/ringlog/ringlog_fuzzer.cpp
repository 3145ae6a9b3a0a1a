// Feeds the ring-log reader one record as another process may have left it
// in the shared file (any time stamp, any bytes, a text without its NUL)
// together with a zone offset, and formats it as a dump does. The record and
// the output buffer are allocations of their exact sizes, so reading past
// the record or writing past the buffer stops the run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ringlogger/layout.h"
#include "ringlogger/record_text.h"

namespace {

// The zone comes from the input: the reader must print any offset the
// system may report.
class InputZone final : public orvel::platform::LocalTime {
 public:
  explicit InputZone(int32_t offset) : offset_(offset) {}
  int32_t ZoneOffsetSeconds(int64_t) override { return offset_; }

 private:
  int32_t offset_;
};

}  // namespace

// Input: a 4-byte zone offset in seconds, then up to one record's bytes
// (time stamp and text room); what is missing is zero, as in a new file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvel::ringlogger::logLine;
  if (size < 4) return 0;
  int32_t offset = 0;
  std::memcpy(&offset, data, 4);
  // Offsets as wide as a system can report (a day either way), not more.
  offset %= 2 * 86400;
  data += 4;
  size -= 4;

  auto record = std::make_unique<logLine>();
  std::memset(record.get(), 0, sizeof(logLine));
  std::memcpy(record.get(), data, size < sizeof(logLine) ? size : sizeof(logLine));

  const std::string_view message = orvel::ringlogger::RecordMessage(*record);
  if (message.empty()) return 0;
  if (message.size() >= sizeof record->line) __builtin_trap();

  InputZone zone(offset);
  auto out = std::make_unique<char[]>(orvel::ringlogger::kRecordTextRoom);
  const size_t length =
      orvel::ringlogger::FormatRecordText(record->timeNs, zone, message, out.get());
  if (length > orvel::ringlogger::kRecordTextRoom) __builtin_trap();
  // The text ends the line and carries the message whole.
  if (length == 0 || out[length - 1] != '\n') __builtin_trap();
  if (std::string_view(out.get(), length).find(message) == std::string_view::npos) __builtin_trap();
  return 0;
}
