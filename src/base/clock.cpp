#include "base/clock.h"

namespace orvel {
namespace {

// What the timer of a WaitFor shares with the waiter. The timer's callback
// may start after WaitFor has returned (Stop cannot stop a callback that has
// begun), so it reaches the caller's mutex and condition variable only while
// `attached` says the waiter is still there.
struct TimedWake {
  std::mutex mutex;
  bool attached = true;
  std::mutex* target = nullptr;
  std::condition_variable* changed = nullptr;
  bool fired = false;  // guarded by *target
};

}  // namespace

bool Clock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                    std::chrono::nanoseconds timeout, const std::function<bool()>& ready) {
  if (ready()) return true;
  if (timeout <= std::chrono::nanoseconds::zero()) return false;
  auto wake = std::make_shared<TimedWake>();
  wake->target = lock.mutex();
  wake->changed = &changed;
  // The timer is armed without the caller's lock: its callback takes that
  // lock, and a clock may run a due callback before AfterFunc returns.
  lock.unlock();
  std::unique_ptr<Timer> timer;
  try {
    timer = AfterFunc(timeout, [wake] {
      std::lock_guard attach_lock(wake->mutex);
      if (!wake->attached) return;
      std::lock_guard target_lock(*wake->target);
      wake->fired = true;
      wake->changed->notify_all();
    });
  } catch (...) {
    lock.lock();
    throw;
  }
  lock.lock();
  changed.wait(lock, [&] { return wake->fired || ready(); });
  // Detach before the caller's mutex and condition variable can go away.
  // The callback takes `wake->mutex` before the caller's mutex, so the
  // caller's mutex is let go here to keep that order.
  lock.unlock();
  timer->Stop();
  {
    std::lock_guard attach_lock(wake->mutex);
    wake->attached = false;
  }
  timer.reset();
  lock.lock();
  return ready();
}

}  // namespace orvel
