#include "platform/sim/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::platform::sim {
namespace {

using namespace std::chrono_literals;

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
  std::atomic<int> fired{0};
  {
    ManualClock clock;
    auto first = clock.AfterFunc(30s, [&] { fired += 1; });
    auto stopped = clock.AfterFunc(10s, [&] { fired += 100; });
    EXPECT_TRUE(stopped->Stop());
    EXPECT_FALSE(stopped->Stop());
    clock.Advance(29s);
    EXPECT_EQ(clock.Waiters(), 1u);
    clock.Advance(1s);
    EXPECT_FALSE(first->Stop());
    EXPECT_EQ(clock.Waiters(), 0u);
    first.reset();
    stopped.reset();
  }
  // The clock joins the threads of the callbacks it started when it goes:
  // the due one ran, the stopped one never did.
  EXPECT_EQ(fired.load(), 1);
}

}  // namespace
}  // namespace orvel::platform::sim
