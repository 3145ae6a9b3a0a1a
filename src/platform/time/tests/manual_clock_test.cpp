#include "platform/time/sim/manual_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::platform::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(ManualClockTest, SleepWakesOnlyWhenAdvanced) {
  ManualClock clock;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.SleepFor(4s);
    woke = true;
  });
  clock.WaitForWaiters(1);
  clock.Advance(3s);
  EXPECT_FALSE(woke);
  clock.Advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.TotalSlept(), 4s);
  EXPECT_EQ(clock.Monotonic(), 4s);
}

TEST(ManualClockTest, TimersFireInOrderAndStopWorks) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> fired;
  auto record = [&](int which) {
    return [&, which] {
      std::lock_guard lock(mutex);
      fired.push_back(which);
      changed.notify_all();
    };
  };
  // Waits, bounded in real time, until `count` callbacks have run.
  auto firedOnce = [&](size_t count) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return fired.size() >= count; }));
    return fired;
  };
  {
    ManualClock clock;
    // Armed out of deadline order.
    auto third = clock.AfterFunc(30s, record(30));
    auto first = clock.AfterFunc(10s, record(10));
    auto stopped = clock.AfterFunc(15s, record(15));
    auto second = clock.AfterFunc(20s, record(20));
    auto also_third = clock.AfterFunc(30s, record(31));
    EXPECT_TRUE(stopped->Stop());
    EXPECT_FALSE(stopped->Stop());
    EXPECT_EQ(clock.Waiters(), 4u);

    clock.Advance(9s);
    EXPECT_EQ(clock.Waiters(), 4u);
    clock.Advance(1s);
    EXPECT_THAT(firedOnce(1), ElementsAre(10));
    EXPECT_FALSE(first->Stop());
    clock.Advance(10s);
    EXPECT_THAT(firedOnce(2), ElementsAre(10, 20));
    EXPECT_EQ(clock.Waiters(), 2u);
    // Two due at once both run; each on a thread of its own, so in either
    // order.
    clock.Advance(1h);
    const std::vector<int> all = firedOnce(4);
    EXPECT_THAT(std::vector<int>(all.begin() + 2, all.end()), UnorderedElementsAre(30, 31));
    EXPECT_EQ(clock.Waiters(), 0u);
    EXPECT_FALSE(third->Stop());
    EXPECT_FALSE(also_third->Stop());
    EXPECT_FALSE(second->Stop());
  }
  // The clock joins the threads of the callbacks it started when it goes:
  // the stopped one never ran.
  std::lock_guard lock(mutex);
  EXPECT_THAT(fired, ::testing::Not(::testing::Contains(15)));
  EXPECT_EQ(fired.size(), 4u);
}

}  // namespace
}  // namespace orvel::platform::sim
