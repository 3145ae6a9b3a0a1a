#include "base/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/manual_clock.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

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
  std::this_thread::sleep_for(20ms);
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
  std::this_thread::sleep_for(10ms);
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
  platform::sim::ManualClock clock;
  Queue<int> q(0);
  ReceiveCase<int> c(q);
  int got = 99;
  std::thread waiter([&] { got = Select({&c}, clock, 5s); });
  clock.WaitForWaiters(1);
  clock.Advance(4s);
  clock.Advance(1s);
  waiter.join();
  EXPECT_EQ(got, kSelectTimedOut);

  // A value before the deadline wins, and the timer is stopped.
  std::thread sender([&] { EXPECT_TRUE(q.Send(3)); });
  EXPECT_EQ(Select({&c}, clock, 5s), 0);
  EXPECT_EQ(c.value, 3);
  sender.join();
  EXPECT_EQ(clock.Waiters(), 0u);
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
  while (count.load() < kSenders * kPerSender) std::this_thread::yield();
  a.Close();
  b.Close();
  for (std::thread& t : receivers) t.join();
  EXPECT_EQ(count.load(), kSenders * kPerSender);
  EXPECT_EQ(sum.load(), static_cast<long>(kSenders) * kPerSender * (kPerSender + 1) / 2);
}

}  // namespace
}  // namespace orvel
