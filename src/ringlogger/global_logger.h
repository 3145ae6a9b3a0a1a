// The process-wide ring log. Once `InitGlobalLogger` has opened it, every
// message of the process logger becomes one record of it, and the process's
// fatal-error and crash reports are captured into it as well, so a tunnel
// service that dies leaves its last words in the log.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "ringlogger/ringlogger.h"

namespace orvel::ringlogger {

// Opens the process-wide ring log on `file_name` with `tag` and makes it the
// process logger's output. Once open, later calls change nothing and
// succeed; after a failure nothing is kept, so a later call tries again.
Status InitGlobalLogger(std::string_view file_name, std::string_view tag);

// The process-wide ring log, or null before `InitGlobalLogger` succeeded.
// It lives until the process ends. Writers that carry their own time stamps
// (the driver's messages) use it directly.
Ringlogger* GlobalLogger();

// Diagnostic output of a failing process: collects bytes into lines of at
// most a record's text room and writes each finished line (or a full
// buffer) as one record of the process-wide ring log. Returns the length
// given. Safe from several threads at once (a fatal error on one and a
// crash on another); see `lineAccumulator` for how it stays so on a crash.
size_t globalWrite(std::string_view bytes);

// The collector behind `globalWrite`, separate so it can be tried on a
// logger of its own.
//
// Writes take the buffer one at a time. The lock is a single atomic word,
// so a signal handler may take it. A write that finds the buffer held by its
// own thread (a crash inside a write, reported from the same thread) or
// held too long by another (a thread stopped while writing) leaves the
// buffer alone and writes its bytes straight as records, so the report still
// gets out and the buffer is never shared.
class lineAccumulator {
 public:
  // The text room of a record with the longest tag: 512 − 1 − 5 − 3.
  static constexpr size_t kCapacity = kMaxLogLineLength - 1 - kMaxTagLength - 3;

  // Records go to `logger` (none: they are dropped).
  size_t Write(std::string_view bytes, Ringlogger* logger);

  // Where finished records go: a plain function and its context, so that
  // nothing is allocated on the way.
  struct Sink {
    void (*write)(void* context, std::string_view record);
    void* context;
  };
  size_t Write(std::string_view bytes, Sink sink);

 private:
  static void writeUnbuffered(std::string_view bytes, Sink sink);

  // The writing thread's operating-system id, or 0. Not a thread_local's
  // address: MinGW emulates thread_local with storage it allocates on a
  // thread's first use, which a crash handler must not do.
  std::atomic<uint64_t> owner_{0};
  char buffer_[kCapacity] = {};
  size_t fill_ = 0;
};

}  // namespace orvel::ringlogger
