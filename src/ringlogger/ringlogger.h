// The ring log: the last 2048 messages of the tunnel service in a file that
// is shared through a memory mapping. A write claims a record with one
// atomic increment and fills it with plain stores, so any number of threads
// and processes can write at once without a lock, and readers in other
// processes see the log while the service runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files/file_mapping.h"
#include "platform/time/clock.h"
#include "platform/time/local_time.h"
#include "ringlogger/layout.h"

namespace orvel::ringlogger {

// A count of bytes with the error that stopped the operation, if any; a
// failed operation may still have done part of its work.
struct WriteResult {
  size_t count = 0;
  Status status;
};

// Where a dump goes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual WriteResult Write(std::string_view bytes) = 0;
};

// The operating-system services a ring logger uses.
struct RingloggerEnv {
  platform::FileMappingApi* files;
  platform::Clock* clock;
  // The zone in which dumps print their times.
  platform::LocalTime* local_time;
  static RingloggerEnv System();
};

// What a dump tells the reader that follows the log after it.
struct FollowStart {
  // The first record the dump left out: those claimed while it copied the
  // log, and every later one.
  uint32_t next_index = 0;
  // Records from here up to `next_index` may have had a writer still busy
  // with them while the dump copied the log; the follower watches them.
  uint32_t first_unsettled = 0;
  // Per slot, the time of the record the dump printed from it, or 0 where
  // it printed none. The same time seen there later is the same record.
  std::vector<int64_t> slot_times;
};

class Ringlogger {
 public:
  Ringlogger(const Ringlogger&) = delete;
  Ringlogger& operator=(const Ringlogger&) = delete;
  ~Ringlogger();

  // One record with the current time. Returns the length of `bytes`.
  WriteResult Write(std::string_view bytes);

  // One record with the given time (nanoseconds since 1970 UTC; 0 makes a
  // record that readers skip). White space around the message is dropped,
  // and a message of only white space writes nothing; a text longer than
  // 511 bytes is cut. Returns the length of `bytes` as given. Performs no
  // allocation and no system call.
  WriteResult WriteWithTimestamp(std::string_view bytes, int64_t timestamp_ns);

  // Writes every complete record, oldest first, as
  // "2006-01-02 15:04:05.000000: text\n" in local time.
  WriteResult WriteTo(ByteSink& sink);
  // The same for a reader that goes on following the log, which `start`
  // tells where to take over. Records claimed while the copy was being
  // taken are left to the follower, and so are the oldest records whose
  // slots they took; every other complete record of the copy is written.
  WriteResult WriteTo(ByteSink& sink, FollowStart& start);

  // The live mapped region, for readers that follow the log as it grows;
  // null after Close.
  const logMem* mapped() const { return log_; }

  // Releases the file, the view and the mapping; later writes and dumps end
  // with an end-of-file error.
  Status Close();

  bool readOnly() const { return readOnly_; }

 private:
  friend Result<std::unique_ptr<Ringlogger>> newRingloggerFromMappingHandle(
      platform::UniqueHandle mapping, std::string_view tag, uint32_t access,
      const RingloggerEnv& env);
  friend Result<std::unique_ptr<Ringlogger>> NewRinglogger(std::string_view file_name,
                                                           std::string_view tag,
                                                           const RingloggerEnv& env);

  Ringlogger(const RingloggerEnv& env, std::string_view tag);

  // Prints the complete records of `count` slots of `copy`, from record
  // number `first` on.
  WriteResult writeRecords(const logMem& copy, uint32_t first, uint32_t count,
                           ByteSink& sink) const;

  RingloggerEnv env_;
  char tag_[kMaxTagLength] = {};
  size_t tagLength_ = 0;
  platform::UniqueHandle file_;
  platform::UniqueHandle mapping_;
  platform::UniqueView view_;
  logMem* log_ = nullptr;
  bool readOnly_ = false;
};

// Opens (creating it if missing) the ring log file `file_name` for reading
// and writing, shared with other processes, sets its size to the layout's
// and maps it. A file without the magic number is reinitialised; one with
// it keeps its records and counter. A tag longer than 5 bytes fails with
// ERROR_LABEL_TOO_LONG before anything is opened.
Result<std::unique_ptr<Ringlogger>> NewRinglogger(
    std::string_view file_name, std::string_view tag,
    const RingloggerEnv& env = RingloggerEnv::System());

// Maps a view of `mapping` with `access` (kFileMapWrite and/or kFileMapRead)
// and makes a logger over it; the logger owns the mapping from then on, and
// on failure it is closed. A logger without kFileMapWrite is read-only: it
// can only dump, and a mapping without the magic number is refused rather
// than reinitialised.
Result<std::unique_ptr<Ringlogger>> newRingloggerFromMappingHandle(
    platform::UniqueHandle mapping, std::string_view tag, uint32_t access,
    const RingloggerEnv& env = RingloggerEnv::System());

}  // namespace orvel::ringlogger
