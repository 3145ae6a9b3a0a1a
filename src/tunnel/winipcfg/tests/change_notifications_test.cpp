/*
 * Drives ChangeNotifications against a simulated IP stack: adding interfaces to the stack produces
 * the notifications, and the callbacks report back from other threads through counters, promises
 * and atomics. The system side is checked through the stack's registration count and the calls
 * recorded by CallFaults. Waits for a callback to get somewhere end after ten seconds, so a lost
 * notification fails the test. Registrations are declared after the ChangeNotifications object and
 * after what their callbacks capture, so they are destroyed first, as its destructor requires.
 */
#include "tunnel/winipcfg/change_notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/net/sim/ip_stack.h"

namespace orvel::winipcfg {
namespace {

using platform::kAfInet;
using platform::sim::CallFaults;
using platform::sim::IpStack;
using namespace std::chrono_literals;

// Counts notifications of one kind and lets a test wait for a number of them.
class Counter {
 public:
  void Hit() {
    std::lock_guard lock(mutex_);
    ++hits_;
    changed_.notify_all();
  }
  // The count runs from construction, so hits that came before the call are included and extra
  // ones do no harm. Returns false when ten seconds pass first.
  bool WaitFor(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return hits_ >= n; });
  }
  // Callbacks write the count from their own tasks, so reading it needs the lock too.
  int Hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int hits_ = 0;
};

TEST(ChangeNotifications, OneSystemRegistrationServesEveryCallbackUntilTheLastLeaves) {
  IpStack stack;
  CallFaults faults;
  // Attached before the first registration so that every system call of the test is counted.
  stack.faults = &faults;
  ChangeNotifications notifications(stack);
  Counter a, b;
  std::optional<platform::IpInterfaceRow> seen;
  std::mutex seen_mutex;
  auto first = notifications.RegisterInterfaceChangeCallback(
      [&](uint32_t type, const std::optional<platform::IpInterfaceRow>& row) {
        std::lock_guard lock(seen_mutex);
        // Other notification types may arrive as well and must not replace the added row. The row
        // is stored before the hit is counted, so whoever sees that hit also finds the row.
        if (type == platform::kNotificationAddRow) seen = row;
        a.Hit();
      });
  ASSERT_TRUE(first.ok());
  auto second = notifications.RegisterInterfaceChangeCallback(
      [&](uint32_t, const std::optional<platform::IpInterfaceRow>&) { b.Hit(); });
  ASSERT_TRUE(second.ok());
  // The second callback joined the existing system registration, so there is still one call and
  // one registration.
  EXPECT_EQ(faults.Count("NotifyIpInterfaceChange"), 1);
  EXPECT_EQ(stack.Registrations(), 1u);

  const uint64_t luid = stack.AddInterface("eth", 1500, platform::kIfOperStatusUp);
  ASSERT_TRUE(stack.AddIpInterface(luid, kAfInet).ok());
  ASSERT_TRUE(a.WaitFor(1));
  ASSERT_TRUE(b.WaitFor(1));
  {
    std::lock_guard lock(seen_mutex);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->interface_luid, luid);
    EXPECT_EQ(seen->family, kAfInet);
  }

  ASSERT_TRUE((*first)->Unregister().ok());
  // The second callback still needs the system registration, so the first one's departure must not
  // cancel it.
  EXPECT_EQ(stack.Registrations(), 1u);
  ASSERT_TRUE((*second)->Unregister().ok());
  EXPECT_EQ(stack.Registrations(), 0u);
  EXPECT_EQ(faults.Count("CancelMibChangeNotify2"), 1);

  // A new first callback registers with the system again.
  auto third = notifications.RegisterRouteChangeCallback(
      [](uint32_t, const std::optional<platform::RouteRow>&) {});
  ASSERT_TRUE(third.ok());
  // Routes are a kind of their own, so this is the first route registration whatever happened to
  // the interface callbacks.
  EXPECT_EQ(faults.Count("NotifyRouteChange2"), 1);
  // Destroying the handle must cancel the system registration just as Unregister does.
  third->reset();
  EXPECT_EQ(stack.Registrations(), 0u);
}

TEST(ChangeNotifications, FailedFirstRegistrationLeavesNothingRegistered) {
  IpStack stack;
  CallFaults faults;
  stack.faults = &faults;
  ChangeNotifications notifications(stack);
  // One NotifyRouteChange2 call fails with Windows code 8, and that code must be found in the
  // error the caller gets.
  faults.FailOnce("NotifyRouteChange2", 1, 8);
  Counter hits;
  auto failed = notifications.RegisterRouteChangeCallback(
      [&](uint32_t, const std::optional<platform::RouteRow>&) { hits.Hit(); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(FindWindowsCode(failed.error()), 8u);
  EXPECT_EQ(stack.Registrations(), 0u);

  // The failed callback never runs; the next registration tries the system
  // again and works.
  Counter later;
  auto ok = notifications.RegisterRouteChangeCallback(
      [&](uint32_t, const std::optional<platform::RouteRow>&) { later.Hit(); });
  ASSERT_TRUE(ok.ok());
  stack.AddPhysicalInterface("eth", 1500, 10, 0);
  // Adding the physical interface has to cause at least two route notifications for this wait to
  // succeed.
  ASSERT_TRUE(later.WaitFor(2));
  // Checking for zero hits means something only after delivery; before that, a stray call could
  // still be on its way.
  ASSERT_TRUE(stack.WaitForNotifications());
  EXPECT_EQ(hits.Hits(), 0);
}

TEST(ChangeNotifications, UnregisterWaitsForTheRunningInvocation) {
  IpStack stack;
  ChangeNotifications notifications(stack);
  // The first promise tells the test that the callback is running, the second keeps it running
  // until the test lets go.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  auto registration = notifications.RegisterInterfaceChangeCallback(
      [&](uint32_t, const std::optional<platform::IpInterfaceRow>&) {
        // Later notifications return at once, because setting the promise a second time would
        // throw.
        if (calls++ != 0) return;
        entered.set_value();
        released.wait();
        // Set as the very last step, so an Unregister that returned too early would find it still
        // false.
        finished = true;
      });
  ASSERT_TRUE(registration.ok());
  const uint64_t luid = stack.AddInterface("eth", 1500, platform::kIfOperStatusUp);
  ASSERT_TRUE(stack.AddIpInterface(luid, kAfInet).ok());
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

  std::atomic<bool> finished_when_returned{false};
  // Unregister blocks until the callback is released, so it needs a thread of its own while the
  // test goes on to release it.
  std::thread unregistering([&] {
    (void)(*registration)->Unregister();
    finished_when_returned = finished.load();
  });
  // The callback is gone from the list once Unregister waits for the
  // running invocation (it removes it and waits under one lock).
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // Releasing the callback before Unregister has begun could let the test pass without any waiting
  // having taken place.
  while (notifications.RegisteredCallbacks() != 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  // A fatal assertion would return here with the callback still held and the thread not joined,
  // which ends the process; this one lets both be cleaned up.
  EXPECT_EQ(notifications.RegisteredCallbacks(), 0u) << "Unregister never started waiting";
  release.set_value();
  unregistering.join();
  EXPECT_TRUE(finished_when_returned);
}

TEST(ChangeNotifications, CallbacksMayUnregisterThemselvesAndEachOther) {
  IpStack stack;
  ChangeNotifications notifications(stack);
  // Declared empty and filled after registration so that the callback can refer to its own handle.
  // The notification is caused only after both are set.
  std::unique_ptr<ChangeCallback> other;
  std::unique_ptr<ChangeCallback> self;
  std::promise<void> done;
  std::atomic<int> calls{0};
  auto other_result = notifications.RegisterRouteChangeCallback(
      [](uint32_t, const std::optional<platform::RouteRow>&) {});
  ASSERT_TRUE(other_result.ok());
  other = std::move(*other_result);
  auto self_result = notifications.RegisterRouteChangeCallback(
      [&](uint32_t, const std::optional<platform::RouteRow>&) {
        // One new interface can bring several route changes; only the first may unregister and
        // fulfil the promise.
        if (calls++ != 0) return;
        (void)other->Unregister();
        (void)self->Unregister();
        done.set_value();
      });
  ASSERT_TRUE(self_result.ok());
  self = std::move(*self_result);
  stack.AddPhysicalInterface("eth", 1500, 10, 0);
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  // The callback removed both registrations before it signalled, so the system registration is
  // already cancelled.
  EXPECT_EQ(stack.Registrations(), 0u);
}

TEST(ChangeNotifications, CallbacksRunConcurrently) {
  IpStack stack;
  ChangeNotifications notifications(stack);
  // Each callback waits for the other to have started: only callbacks that
  // run at the same time both get through.
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  std::atomic<int> met{0};
  auto meet = [&](uint32_t type, const std::optional<platform::IpInterfaceRow>&) {
    // Only the added row counts, so a single callback cannot reach two by itself through
    // notifications of other types.
    if (type != platform::kNotificationAddRow) return;
    std::unique_lock lock(mutex);
    ++inside;
    changed.notify_all();
    // Waiting gives up the mutex, which is what lets the other callback enter and raise the count.
    if (changed.wait_for(lock, 10s, [&] { return inside >= 2; })) ++met;
  };
  auto a = notifications.RegisterInterfaceChangeCallback(meet);
  auto b = notifications.RegisterInterfaceChangeCallback(meet);
  ASSERT_TRUE(a.ok() && b.ok());
  const uint64_t luid = stack.AddInterface("eth", 1500, platform::kIfOperStatusUp);
  ASSERT_TRUE(stack.AddIpInterface(luid, kAfInet).ok());
  // Once delivered, both invocations are running, and unregistering waits
  // for them.
  ASSERT_TRUE(stack.WaitForNotifications());
  (void)(*a)->Unregister();
  (void)(*b)->Unregister();
  // Run one after the other, the first would time out alone and only the second would see two
  // inside, giving 1.
  EXPECT_EQ(met.load(), 2);
}

}  // namespace
}  // namespace orvel::winipcfg
