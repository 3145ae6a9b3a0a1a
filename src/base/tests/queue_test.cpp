#include "base/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/tests/test_clock.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Every wait in these tests is bounded: a lost wake-up fails the test
// instead of hanging it.
constexpr auto kBound = 30s;

TEST(QueueTest, BufferedKeepsOrderAndDrainsAfterClose) {
  Queue<int> q(2);
  EXPECT_TRUE(q.TrySend(1));
  EXPECT_TRUE(q.Send(2));
  EXPECT_FALSE(q.TrySend(3));  // full
  EXPECT_EQ(q.TryReceive(), 1);
  q.Close();
  EXPECT_FALSE(q.Send(4));
  EXPECT_EQ(q.Receive(), 2);  // still there after Close
  EXPECT_EQ(q.Receive(), std::nullopt);
  EXPECT_EQ(q.TryReceive(), std::nullopt);
}

TEST(QueueTest, UnbufferedSendWaitsForTheReceiver) {
  Queue<std::string> q(0);
  std::string value = "kept";
  EXPECT_FALSE(q.TrySend(value));  // nobody receives
  EXPECT_EQ(value, "kept");

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(q.Send("hello"));
    sent = true;
  });
  ASSERT_TRUE(q.WaitUntilWaiting(1, 0, kBound));
  EXPECT_FALSE(sent.load());  // no receiver yet, so the send has not completed
  EXPECT_EQ(q.Receive(), "hello");
  sender.join();
  EXPECT_TRUE(sent.load());
}

TEST(QueueTest, CloseWakesWaitingSenderAndReceiver) {
  Queue<int> unbuffered(0);
  Queue<int> empty(1);
  std::thread sender([&] { EXPECT_FALSE(unbuffered.Send(1)); });
  std::thread receiver([&] { EXPECT_EQ(empty.Receive(), std::nullopt); });
  EXPECT_TRUE(unbuffered.WaitUntilWaiting(1, 0, kBound));
  EXPECT_TRUE(empty.WaitUntilWaiting(0, 1, kBound));
  unbuffered.Close();
  empty.Close();
  sender.join();
  receiver.join();
}

TEST(QueueTest, SelectTakesFromTheQueueThatHasAValue) {
  Queue<int> numbers(0);
  Queue<std::string> texts(4);
  ReceiveCase<int> number_case(numbers);
  ReceiveCase<std::string> text_case(texts);

  ASSERT_TRUE(texts.TrySend("ready"));
  EXPECT_EQ(Select({&number_case, &text_case}), 1);
  EXPECT_EQ(text_case.value, "ready");

  std::thread sender([&] { EXPECT_TRUE(numbers.Send(7)); });
  EXPECT_EQ(Select({&number_case, &text_case}), 0);
  EXPECT_EQ(number_case.value, 7);
  sender.join();

  texts.Close();
  EXPECT_EQ(Select({&number_case, &text_case}), 1);
  EXPECT_EQ(text_case.value, std::nullopt);  // closed and drained
}

TEST(QueueTest, SelectTimesOutOnTheClock) {
  testing::TestClock clock;
  Queue<int> q(0);
  ReceiveCase<int> c(q);
  int got = 99;
  std::thread waiter([&] { got = Select({&c}, clock, 5s); });
  ASSERT_TRUE(clock.WaitForTimers(1, kBound));
  clock.Advance(4s);
  EXPECT_EQ(clock.TimerThreads(), 0u);
  clock.Advance(1s);
  waiter.join();
  EXPECT_EQ(got, kSelectTimedOut);
  // The timeout came through the clock's timer, which is gone now.
  EXPECT_EQ(clock.TimerThreads(), 1u);
  EXPECT_EQ(clock.PendingTimers(), 0u);

  // A value before the deadline wins, and its timer is stopped before it
  // ever runs.
  std::thread sender([&] {
    if (!q.WaitUntilWaiting(0, 1, kBound)) {
      // Closing ends the wait on the other side, so the test fails instead
      // of hanging.
      ADD_FAILURE() << "nobody waited to receive";
      q.Close();
      return;
    }
    EXPECT_TRUE(q.Send(3));
  });
  EXPECT_EQ(Select({&c}, clock, 5s), 0);
  EXPECT_EQ(c.value, 3);
  sender.join();
  EXPECT_EQ(clock.PendingTimers(), 0u);
  clock.Advance(10s);
  EXPECT_EQ(clock.TimerThreads(), 1u);
}

// Many senders and receivers on two queues: every value arrives exactly once.
TEST(QueueTest, ConcurrentSendersAndSelectors) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 500;
  Queue<int> a(0);
  Queue<int> b(3);
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([&, s] {
      for (int i = 1; i <= kPerSender; ++i) EXPECT_TRUE((s % 2 == 0 ? a : b).Send(i));
    });
  }
  std::vector<std::thread> receivers;
  for (int r = 0; r < 3; ++r) {
    receivers.emplace_back([&] {
      ReceiveCase<int> ca(a);
      ReceiveCase<int> cb(b);
      for (;;) {
        const int index = Select({&ca, &cb});
        const std::optional<int>& v = index == 0 ? ca.value : cb.value;
        if (!v) return;  // a queue was closed: the senders are done
        sum += *v;
        ++count;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Wait until everything sent has been taken, then release the receivers.
  const auto give_up = std::chrono::steady_clock::now() + kBound;
  while (count.load() < kSenders * kPerSender && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  a.Close();
  b.Close();
  for (std::thread& t : receivers) t.join();
  EXPECT_EQ(count.load(), kSenders * kPerSender);
  EXPECT_EQ(sum.load(), static_cast<long>(kSenders) * kPerSender * (kPerSender + 1) / 2);
}

TEST(QueueTest, CloseDropsTheValueOfAWaitingSender) {
  struct Case {
    const char* name;
    size_t capacity;
    std::vector<int> buffered;  // sent before the waiting sender
  };
  const Case cases[] = {
      {"unbuffered", 0, {}},
      {"full buffer", 2, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue<int> q(c.capacity);
    for (int v : c.buffered) ASSERT_TRUE(q.TrySend(v));
    std::thread sender([&] { EXPECT_FALSE(q.Send(99)); });
    ASSERT_TRUE(q.WaitUntilWaiting(1, 0, kBound));
    q.Close();
    sender.join();
    // What was buffered before Close is still received; the waiting
    // sender's value is not.
    for (int v : c.buffered) EXPECT_EQ(q.Receive(), v);
    EXPECT_EQ(q.Receive(), std::nullopt);
  }
}

TEST(QueueTest, SelectClearsTheCasesItDidNotTakeFrom) {
  Queue<int> a(1);
  Queue<int> b(1);
  ReceiveCase<int> ca(a);
  ReceiveCase<int> cb(b);
  ASSERT_TRUE(a.TrySend(1));
  ASSERT_EQ(Select({&ca, &cb}), 0);
  ASSERT_EQ(ca.value, 1);

  ASSERT_TRUE(b.TrySend(2));
  ASSERT_EQ(Select({&cb, &ca}), 0);  // b first: a is not even tried
  EXPECT_EQ(cb.value, 2);
  EXPECT_EQ(ca.value, std::nullopt);

  // The same when the value arrives while Select waits.
  ASSERT_TRUE(a.TrySend(3));
  ASSERT_EQ(Select({&ca}), 0);
  std::thread sender([&] {
    if (!b.WaitUntilWaiting(0, 1, kBound)) {
      // Closing ends the wait on the other side, so the test fails instead
      // of hanging.
      ADD_FAILURE() << "nobody waited to receive";
      b.Close();
      return;
    }
    EXPECT_TRUE(b.Send(4));
  });
  EXPECT_EQ(Select({&cb, &ca}), 0);
  sender.join();
  EXPECT_EQ(cb.value, 4);
  EXPECT_EQ(ca.value, std::nullopt);
}

// A clock whose timers cannot be started, as when no thread can be created.
class NoTimerClock final : public Clock {
 public:
  int64_t UnixNanos() override { return 0; }
  std::chrono::nanoseconds Monotonic() override { return {}; }
  uint64_t TickCount64() override { return 0; }
  void SleepFor(std::chrono::nanoseconds) override {}
  std::unique_ptr<Timer> AfterFunc(std::chrono::nanoseconds, std::function<void()>) override {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
};

TEST(QueueTest, SelectLeftByAnExceptionLeavesNothingOnTheQueues) {
  NoTimerClock clock;
  Queue<int> q(0);
  {
    ReceiveCase<int> c(q);
    EXPECT_THROW(Select({&c}, clock, 1s), std::system_error);
  }
  // The case is gone; a send must not find it waiting.
  EXPECT_EQ(q.WaitingReceivers(), 0u);
  int value = 5;
  EXPECT_FALSE(q.TrySend(value));
  EXPECT_EQ(value, 5);
}

TEST(QueueTest, TimeoutsTooLongToAddAreWaitedOut) {
  // Time moving far on does not reach the largest timeout.
  Queue<int> q(0);
  ReceiveCase<int> c(q);
  testing::TestClock clock;
  int got = 99;
  std::thread waiter([&] { got = Select({&c}, clock, std::chrono::nanoseconds::max()); });
  ASSERT_TRUE(clock.WaitForTimers(1, kBound));
  clock.Advance(24h * 365 * 100);
  ASSERT_TRUE(q.WaitUntilWaiting(0, 1, kBound));
  EXPECT_TRUE(q.Send(9));
  waiter.join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(c.value, 9);
  EXPECT_EQ(clock.TimerThreads(), 0u);
}

}  // namespace
}  // namespace orvel
