// The clock port. Every reading of the time and every wait in the program
// goes through a Clock, so tests can drive retries and watchdogs with a
// ManualClock instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvel::platform {

// A one-shot timer; destroying it stops it.
class Timer {
 public:
  virtual ~Timer() = default;
  // Prevents the callback from running if it has not started yet. Returns
  // true when this call stopped it.
  virtual bool Stop() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall time, nanoseconds since 1970-01-01 00:00:00 UTC
  // (GetSystemTimePreciseAsFileTime / clock_gettime(CLOCK_REALTIME)).
  virtual int64_t UnixNanos() = 0;

  // Monotonic time for measuring intervals (QueryPerformanceCounter /
  // clock_gettime(CLOCK_MONOTONIC)).
  virtual std::chrono::nanoseconds Monotonic() = 0;

  // Milliseconds since the system started (GetTickCount64 /
  // clock_gettime(CLOCK_BOOTTIME)).
  virtual uint64_t TickCount64() = 0;

  // Blocks the calling thread for `duration` of this clock's time.
  virtual void SleepFor(std::chrono::nanoseconds duration) = 0;

  // Runs `callback` once on a thread of its own after `delay`.
  virtual std::unique_ptr<Timer> AfterFunc(std::chrono::nanoseconds delay,
                                           std::function<void()> callback) = 0;
};

// The operating system's clock; lives for the whole process.
Clock& SystemClock();

}  // namespace orvel::platform
