// Timed queue waits on the system's clock, which waits on the condition
// variable itself rather than through a timer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/queue.h"
#include "platform/time/clock.h"

namespace orvel::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 30s;

TEST(SystemClockTest, TheLargestSelectTimeoutStillWaitsForTheValue) {
  Queue<int> q(0);
  ReceiveCase<int> c(q);
  std::thread sender([&] {
    if (!q.WaitUntilWaiting(0, 1, kBound)) {
      // Closing ends the wait on the other side, so the test fails instead
      // of hanging.
      ADD_FAILURE() << "nobody waited to receive";
      q.Close();
      return;
    }
    EXPECT_TRUE(q.Send(8));
  });
  EXPECT_EQ(Select({&c}, SystemClock(), std::chrono::nanoseconds::max()), 0);
  sender.join();
  EXPECT_EQ(c.value, 8);
}

TEST(SystemClockTest, TimedSelectTimesOut) {
  Queue<int> q(0);
  ReceiveCase<int> c(q);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Select({&c}, SystemClock(), 20ms), kSelectTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_EQ(q.WaitingReceivers(), 0u);
}

}  // namespace
}  // namespace orvel::platform
