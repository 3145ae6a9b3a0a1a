// A clock for base's own tests, built on nothing but base: time moves only
// when the test advances it, and it counts the threads its timers run on, so
// a test can see whether a wait left a timer behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"

namespace orvel::testing {

class TestClock final : public Clock {
 public:
  ~TestClock() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }

  int64_t UnixNanos() override { return Monotonic().count(); }
  std::chrono::nanoseconds Monotonic() override {
    std::lock_guard lock(mutex_);
    return elapsed_;
  }
  uint64_t TickCount64() override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Monotonic()).count());
  }
  void SleepFor(std::chrono::nanoseconds duration) override {
    std::unique_lock lock(mutex_);
    const auto deadline = SaturatingAdd(elapsed_, duration);
    changed_.wait(lock, [&] { return elapsed_ >= deadline; });
  }

  std::unique_ptr<Timer> AfterFunc(std::chrono::nanoseconds delay,
                                   std::function<void()> callback) override {
    auto pending = std::make_shared<Pending>();
    pending->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    pending_.emplace(SaturatingAdd(elapsed_, delay), pending);
    changed_.notify_all();
    return std::make_unique<Handle>(*this, pending);
  }

  // Moves time on and starts every timer now due, each on a thread of its
  // own, in deadline order.
  void Advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    elapsed_ = SaturatingAdd(elapsed_, duration);
    while (!pending_.empty() && pending_.begin()->first <= elapsed_) {
      std::shared_ptr<Pending> due = pending_.begin()->second;
      pending_.erase(pending_.begin());
      threads_.emplace_back([due] { due->callback(); });
    }
    changed_.notify_all();
  }

  // Waits, at most `bound` of real time, until `count` timers are armed.
  bool WaitForTimers(size_t count, std::chrono::nanoseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return pending_.size() >= count; });
  }

  // Timers armed and neither due nor stopped.
  size_t PendingTimers() {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  // Threads started for due timers so far.
  size_t TimerThreads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  struct Pending {
    std::function<void()> callback;
  };
  class Handle final : public Timer {
   public:
    Handle(TestClock& clock, std::shared_ptr<Pending> pending)
        : clock_(clock), pending_(std::move(pending)) {}
    ~Handle() override { Stop(); }
    bool Stop() override {
      std::lock_guard lock(clock_.mutex_);
      for (auto it = clock_.pending_.begin(); it != clock_.pending_.end(); ++it) {
        if (it->second == pending_) {
          clock_.pending_.erase(it);
          clock_.changed_.notify_all();
          return true;
        }
      }
      return false;
    }

   private:
    TestClock& clock_;
    std::shared_ptr<Pending> pending_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::nanoseconds elapsed_{0};
  std::multimap<std::chrono::nanoseconds, std::shared_ptr<Pending>> pending_;
  std::vector<std::thread> threads_;
};

}  // namespace orvel::testing
