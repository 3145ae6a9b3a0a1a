/*
 * Keeps time as one elapsed duration that only Advance moves; wall time and tick count add it to
 * their start values. One mutex guards that duration, the counters and the deadline-ordered timer
 * map, and one condition variable tells both sleepers and WaitForWaiters of changes. A timer
 * leaves the map through Stop or through Advance, whichever gets the mutex first.
 */
#include "platform/time/sim/manual_clock.h"

#include <thread>

namespace orvel::platform::sim {

struct ManualClock::PendingTimer {
  std::function<void()> callback;
  bool done = false;  // fired or stopped
};

class ManualClock::TimerHandle final : public Timer {
 public:
  TimerHandle(ManualClock& clock, std::shared_ptr<PendingTimer> timer)
      : clock_(clock), timer_(std::move(timer)) {}
  ~TimerHandle() override { Stop(); }

  bool Stop() override {
    std::lock_guard lock(clock_.mutex_);
    if (timer_->done) return false;
    timer_->done = true;
    // Timers may share a deadline, so the entry is found by identity, not by key.
    for (auto it = clock_.timers_.begin(); it != clock_.timers_.end(); ++it) {
      if (it->second == timer_) {
        clock_.timers_.erase(it);
        break;
      }
    }
    clock_.changed_.notify_all();
    return true;
  }

 private:
  // The clock must outlive the handle, whose destructor locks the clock's mutex through Stop.
  ManualClock& clock_;
  std::shared_ptr<PendingTimer> timer_;
};

ManualClock::ManualClock(int64_t unix_nanos, uint64_t tick_count_ms)
    : start_unix_nanos_(unix_nanos), start_tick_ms_(tick_count_ms) {}

ManualClock::~ManualClock() {
  // Joined without the mutex, so a callback still running can read the clock and finish.
  for (std::thread& t : fired_) t.join();
}

int64_t ManualClock::UnixNanos() {
  std::lock_guard lock(mutex_);
  return start_unix_nanos_ + elapsed_.count();
}

std::chrono::nanoseconds ManualClock::Monotonic() {
  std::lock_guard lock(mutex_);
  return elapsed_;
}

uint64_t ManualClock::TickCount64() {
  std::lock_guard lock(mutex_);
  return start_tick_ms_ +
         static_cast<uint64_t>(
             std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count());
}

void ManualClock::SleepFor(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  slept_ += duration;
  // Fixed once, before waiting: a 4 s sleep begun at 0 stays blocked after Advance(3s) and ends
  // after one more second.
  const auto deadline = SaturatingAdd(elapsed_, duration);
  ++sleepers_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return elapsed_ >= deadline; });
  --sleepers_;
}

std::unique_ptr<Timer> ManualClock::AfterFunc(std::chrono::nanoseconds delay,
                                              std::function<void()> callback) {
  auto timer = std::make_shared<PendingTimer>();
  timer->callback = std::move(callback);
  {
    std::lock_guard lock(mutex_);
    timers_.emplace(SaturatingAdd(elapsed_, delay), timer);
    changed_.notify_all();
  }
  return std::make_unique<TimerHandle>(*this, timer);
}

void ManualClock::Advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(mutex_);
  elapsed_ = SaturatingAdd(elapsed_, duration);
  while (!timers_.empty() && timers_.begin()->first <= elapsed_) {
    std::shared_ptr<PendingTimer> timer = timers_.begin()->second;
    timers_.erase(timers_.begin());
    // From here Stop returns false, even if the callback's thread has not run yet.
    timer->done = true;
    // The thread shares ownership of the timer, so the callback survives its handle being
    // destroyed.
    fired_.emplace_back([timer] { timer->callback(); });
  }
  changed_.notify_all();
}

bool ManualClock::WaitForWaiters(size_t count, std::chrono::nanoseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return sleepers_ + timers_.size() >= count; });
}

size_t ManualClock::Waiters() {
  std::lock_guard lock(mutex_);
  return sleepers_ + timers_.size();
}

size_t ManualClock::Sleepers() {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

std::chrono::nanoseconds ManualClock::TotalSlept() {
  std::lock_guard lock(mutex_);
  return slept_;
}

}  // namespace orvel::platform::sim
