// The real clock: std::chrono for readings that the standard library gives
// the same way on both systems, a thread per timer, and timed waits done by
// the condition variable itself.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/time/clock.h"
#include "platform/time/tick_count.h"

namespace orvel::platform {
namespace {

// The steady clock's time `delay` from now. A longer delay than a process
// can live is held at a century: adding the largest duration to the current
// time would wrap into the past, here or in the system clock the C++ library
// may convert the deadline to.
std::chrono::steady_clock::time_point SteadyDeadline(std::chrono::nanoseconds delay) {
  constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365 * 100);
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::clamp(delay, std::chrono::nanoseconds::zero(), kLongest));
}

class ThreadTimer final : public Timer {
 public:
  ThreadTimer(std::chrono::nanoseconds delay, std::function<void()> callback)
      : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    std::thread([state, delay, callback = std::move(callback)] {
      std::unique_lock lock(state->mutex);
      const bool stopped =
          state->changed.wait_until(lock, SteadyDeadline(delay), [&] { return state->stopped; });
      if (stopped) return;
      state->fired = true;
      lock.unlock();
      callback();
    }).detach();
  }
  ~ThreadTimer() override { Stop(); }

  bool Stop() override {
    std::lock_guard lock(state_->mutex);
    if (state_->fired || state_->stopped) return false;
    state_->stopped = true;
    state_->changed.notify_all();
    return true;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    bool fired = false;
  };
  std::shared_ptr<State> state_;
};

class RealClock final : public Clock {
 public:
  int64_t UnixNanos() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::chrono::nanoseconds Monotonic() override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
  uint64_t TickCount64() override { return SystemTickCount64(); }
  void SleepFor(std::chrono::nanoseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
  std::unique_ptr<Timer> AfterFunc(std::chrono::nanoseconds delay,
                                   std::function<void()> callback) override {
    return std::make_unique<ThreadTimer>(delay, std::move(callback));
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
               std::chrono::nanoseconds timeout, const std::function<bool()>& ready) override {
    return changed.wait_until(lock, SteadyDeadline(timeout), ready);
  }
};

}  // namespace

Clock& SystemClock() {
  // Never destroyed: the ring logger and the process logger read the time
  // through it until the very end of the process, static destructors and
  // exit handlers included.
  static RealClock* const clock = new RealClock;
  return *clock;
}

}  // namespace orvel::platform
