// The clock interface. Every reading of the time and every wait in the
// program goes through a Clock, so tests can drive retries and watchdogs with
// a manual clock instead of sleeping. The real clock and the manual one live
// in the platform layer; base only knows the interface.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace orvel {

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

  // Waits on `changed` until `ready` holds or `timeout` of this clock's time
  // has passed, and returns `ready()`. `lock` holds the mutex that guards
  // what `ready` reads, on entry and on return (it may be let go in between,
  // as any wait on a condition variable does). The real clock waits on the
  // condition variable itself; this default, for clocks that only have
  // timers, arms one that wakes the waiter.
  virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                       std::chrono::nanoseconds timeout, const std::function<bool()>& ready);
};

// `now + delay`, held at the largest value the type can represent instead of
// overflowing, and never before `now`.
template <typename Duration>
Duration SaturatingAdd(Duration now, Duration delay) {
  if (delay <= Duration::zero()) return now;
  if (now > Duration::max() - delay) return Duration::max();
  return now + delay;
}

}  // namespace orvel
