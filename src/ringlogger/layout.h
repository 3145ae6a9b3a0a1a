// The ring log file: a fixed-size region shared through a file mapping, the
// same bytes in memory and on disk. Other processes map the file to read (or
// write) the log, so the layout is fixed to the byte: little-endian
// integers, no padding, every time stamp on an 8-byte boundary so it can be
// stored and loaded atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvel::ringlogger {

// Text room of a record: at most 511 bytes of text and a terminating NUL.
inline constexpr size_t kMaxLogLineLength = 512;
// A tag is written between brackets at the start of each record.
inline constexpr size_t kMaxTagLength = 5;
// Records in the ring; the slot is the low 11 bits of the record counter.
inline constexpr uint32_t kMaxLines = 2048;
// Marks an initialised file (bytes BE BA AD 0B).
inline constexpr uint32_t kMagic = 0x0BADBABE;

struct logLine {
  // Nanoseconds since 1970-01-01 UTC; 0 while empty or being written.
  int64_t timeNs;
  // "[" + tag + "] " + message, NUL-terminated, the rest zero.
  char line[kMaxLogLineLength];
};

struct logMem {
  uint32_t magic;
  // Records started so far, wrapping at 2^32.
  uint32_t nextIndex;
  logLine lines[kMaxLines];
};

inline constexpr size_t kLogMemSize = 1'064'968;

static_assert(sizeof(logLine) == 520);
static_assert(sizeof(logMem) == kLogMemSize);
static_assert(offsetof(logMem, lines) == 8);
static_assert(alignof(logMem) == 8);

// Where the record in `slot` begins in the file; its time stamp comes first,
// its text `kRecordTextOffset` bytes further on.
inline constexpr size_t RecordOffset(uint32_t slot) {
  return offsetof(logMem, lines) + sizeof(logLine) * static_cast<size_t>(slot);
}
inline constexpr size_t kRecordTextOffset = offsetof(logLine, line);
static_assert(RecordOffset(1) == 528 && kRecordTextOffset == 8);
// Other processes share these words; the operations must be plain lock-free
// instructions on the memory itself, not a lock in this process.
static_assert(std::atomic_ref<int64_t>::is_always_lock_free);
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

}  // namespace orvel::ringlogger
