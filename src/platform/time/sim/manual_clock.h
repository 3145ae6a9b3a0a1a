// A clock for tests that moves only when the test says so. Sleepers and
// timers wake when Advance moves the time past their deadline.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/time/clock.h"

namespace orvel::platform::sim {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t unix_nanos = 1'700'000'000'000'000'000,
                       uint64_t tick_count_ms = 3'600'000);
  ~ManualClock() override;

  int64_t UnixNanos() override;
  std::chrono::nanoseconds Monotonic() override;
  uint64_t TickCount64() override;
  void SleepFor(std::chrono::nanoseconds duration) override;
  std::unique_ptr<Timer> AfterFunc(std::chrono::nanoseconds delay,
                                   std::function<void()> callback) override;

  // Moves time forward, waking sleepers and running due timers (each on a
  // thread of its own, in deadline order). Returns after the timers'
  // callbacks have been started, not after they finish.
  void Advance(std::chrono::nanoseconds duration);

  // Blocks until at least `count` threads sleep on this clock or wait for a
  // timer, so a test can advance exactly when the code under test waits.
  // Gives up after `bound` of real time and then returns false, so a test
  // whose code never waits fails instead of hanging.
  bool WaitForWaiters(size_t count, std::chrono::nanoseconds bound = std::chrono::seconds(30));

  // Number of threads in SleepFor plus pending timers.
  size_t Waiters();
  // Number of threads in SleepFor.
  size_t Sleepers();

  // The total duration of all SleepFor calls so far.
  std::chrono::nanoseconds TotalSlept();

 private:
  struct PendingTimer;
  class TimerHandle;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::nanoseconds elapsed_{0};
  std::chrono::nanoseconds slept_{0};
  int64_t start_unix_nanos_;
  uint64_t start_tick_ms_;
  size_t sleepers_ = 0;
  std::multimap<std::chrono::nanoseconds, std::shared_ptr<PendingTimer>> timers_;
  std::vector<std::thread> fired_;
};

}  // namespace orvel::platform::sim
