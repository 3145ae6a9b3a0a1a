// The real clock: std::chrono for readings that the standard library gives
// the same way on both systems, and a thread per timer.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/tick_count.h"

namespace orvel::platform {
namespace {

// Runs the callback once on a detached thread unless Stop comes first. The mutex decides the race:
// whichever of stopped and fired is set first wins, and the other side then does nothing.
class ThreadTimer final : public Timer {
 public:
  ThreadTimer(std::chrono::nanoseconds delay, std::function<void()> callback)
      : state_(std::make_shared<State>()) {
    // The thread holds its own reference, because it can outlive the timer object that started it.
    std::shared_ptr<State> state = state_;
    std::thread([state, delay, callback = std::move(callback)] {
      std::unique_lock lock(state->mutex);
      // The condition is tested before waiting, so a Stop that came before the thread got here is
      // not lost. False means the delay ran out.
      const bool stopped = state->changed.wait_for(lock, delay, [&] { return state->stopped; });
      if (stopped) return;
      state->fired = true;
      // The callback runs unlocked, so it can call Stop or destroy the timer without deadlock.
      lock.unlock();
      callback();
    }).detach();
  }
  // Cancels a pending callback but does not wait for one already running, so what the callback
  // uses may have to outlive the timer.
  ~ThreadTimer() override { Stop(); }

  // True means this call prevented the callback; false means it has started or was already
  // stopped.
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
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace orvel::platform
