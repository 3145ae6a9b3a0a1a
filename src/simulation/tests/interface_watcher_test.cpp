/*
 * Drives the interface watcher over a simulated network stack, driver and filtering engine, and
 * checks which address families it sets up, which errors it reports and what remains once it is
 * destroyed. The usual order is to register the watcher, create the adapter so that its additions
 * are notified, let the callbacks store them, and then call Configure, which sets up what was
 * stored. Later additions are set up from the callbacks. Outcomes arrive on the Started and Errors
 * queues, filled from other tasks. The watcher's own timeouts run on a clock the tests advance by
 * hand, while waits for its tasks use real time.
 */
#include "tunnel/interface_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "conf/config.h"
#include "driver/wireguard_library.h"
#include "platform/libraries/sim/wireguard_driver.h"
#include "platform/net/sim/wfp_engine.h"
#include "simulation/network_fixture.h"
#include "simulation/tests/hooked_ip_helper.h"
#include "tunnel/firewall/firewall.h"
#include "tunnel/pitfalls.h"

namespace orvel::tunnel {
namespace {

using platform::kAfInet;
using platform::kAfInet6;
using simulation::HookedIpHelper;
using simulation::LogCapture;
using simulation::ParseConfig;
using simulation::RouteTexts;
using simulation::SimNetwork;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// There is no MTU line, so a set-up also starts an MTU monitor unless a test sets
// config_.Interface.MTU. AllowedIPs holds one default route per family, so a finished IPv4 set-up
// shows exactly one route.
const std::string kConfig =
    "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
    "Address = 10.64.0.2/32, fd00:64::2/128\nDNS = 10.64.0.1\n"
    "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
    "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = 192.0.2.1:51820\n";

// Waits (in real time, briefly) for a value on a queue the watcher fills
// from its own tasks.
template <typename T>
std::optional<T> receive(Queue<T>& queue, std::chrono::milliseconds within = 10s) {
  // The deadline is in real time because the watcher's tasks are real threads, which the simulated
  // clock does not drive. A value already queued returns at once, but an empty queue costs the
  // full wait, so checks that nothing comes pass 20 or 50 ms. With a wait of zero the queue is not
  // looked at.
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto value = queue.TryReceive()) return value;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

class WatcherTest : public ::testing::Test {
 protected:
  // The engine is set for the whole process, not per watcher, so it must be put back after the
  // test. The firewall is disabled first, while wfp_ is still the engine in place; then the
  // system's engine replaces it before the fixture destroys wfp_.
  void SetUp() override { firewall::SetFilteringEngine(wfp_); }
  void TearDown() override {
    firewall::DisableFirewall();
    firewall::SetFilteringEngine(platform::SystemWfp());
  }

  // The adapter, with the IP interfaces Windows adds at once.
  void createAdapter(std::vector<uint16_t> at_once) {
    // The stack is attached before the adapter is created, so that the new adapter gets these
    // families; an empty list gives an adapter with no IP interface, for tests that add one later.
    // The adapter is left up, so a later set-up does not take it for one that needs bringing up
    // again. Until this has run, luid_ is 0.
    driver_.AttachIpStack(net_.stack, std::move(at_once));
    auto adapter = library_.CreateAdapter("tun", "WireGuard", {});
    ASSERT_TRUE(adapter.ok());
    adapter_ = std::move(*adapter);
    luid_ = adapter_->LUID();
    ASSERT_TRUE(adapter_->SetAdapterState(driver::kAdapterStateUp).ok());
  }

  std::unique_ptr<interfaceWatcher> watch() {
    auto w = watchInterface(net_.env);
    EXPECT_TRUE(w.ok());
    return w.ok() ? std::move(*w) : nullptr;
  }

  // Lets the notifications sent so far reach the watcher's callback, and
  // the callback finish.
  void settle() {
    // The order matters: the first wait gets the notifications delivered, the second lets the
    // callbacks they started finish. The other way round, the second wait could return before a
    // callback had begun.
    ASSERT_TRUE(net_.stack.WaitForNotifications());
    net_.notifications.WaitForCallbacks();
  }

  // Declaration order carries the lifetimes: driver_ uses net_'s clock, library_ uses driver_, and
  // adapter_ comes from library_. Destruction runs backwards, so the adapter goes before the
  // library, driver and network behind it.
  SimNetwork net_;
  platform::sim::SimWfp wfp_;
  platform::sim::WireGuardDriver driver_{net_.clock};
  driver::Library library_{driver_, driver::DriverLogTarget{[] { return false; }, nullptr}};
  std::unique_ptr<driver::Adapter> adapter_;
  uint64_t luid_ = 0;
  conf::Config config_ = ParseConfig(kConfig);
};

TEST_F(WatcherTest, AdditionsBeforeConfigureAreSetUpByConfigure) {
  LogCapture log;
  auto watcher = watch();
  createAdapter({kAfInet6, kAfInet});
  net_.stack.AddPhysicalInterface("LAN", 1500, 10, 0);  // stored, then discarded
  settle();
  watcher->Configure(*adapter_, config_, luid_);
  // Both families, in the order their callbacks stored them (each runs on a
  // task of its own, so that order is the callbacks', not the system's).
  std::vector<uint16_t> started;
  while (auto family = watcher->Started().TryReceive()) started.push_back(*family);
  EXPECT_THAT(started, ::testing::UnorderedElementsAre(kAfInet, kAfInet6));
  EXPECT_THAT(RouteTexts(net_.stack, luid_, kAfInet),
              ElementsAre("0.0.0.0/0 via 0.0.0.0 metric 0"));
  EXPECT_EQ(log.Count("Monitoring MTU of default v6 routes"), 1);
  EXPECT_EQ(log.Count("Setting device v4 addresses"), 1);
  // The MTU monitor follows the LAN: 1500 - 80.
  EXPECT_EQ(net_.stack.IpInterface(luid_, kAfInet)->nl_mtu, 1420u);

  // The watchdog stopped with the first set-up.
  net_.clock.Advance(61s);
  // 61 s is past the one-minute limit, so silence here means the watchdog was stopped, not that it
  // was not yet due.
  EXPECT_FALSE(receive(watcher->Errors(), 50ms).has_value());
  watcher->Destroy();
}

TEST_F(WatcherTest, WatchdogReportsOnceWhenNoInterfaceComes) {
  auto watcher = watch();
  createAdapter({});
  watcher->Configure(*adapter_, config_, luid_);
  // Pins the limit at exactly one minute: nothing at 59 s, the error at 60 s. The further 120 s
  // show that the watchdog does not start over after reporting.
  net_.clock.Advance(59s);
  EXPECT_FALSE(receive(watcher->Errors(), 20ms).has_value());
  net_.clock.Advance(1s);
  auto error = receive(watcher->Errors());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->serviceError, services::Error::kCreateNetworkAdapter);
  EXPECT_EQ(error->err.Message(), "TCP/IP interface for adapter did not appear after one minute");
  net_.clock.Advance(120s);
  EXPECT_FALSE(receive(watcher->Errors(), 50ms).has_value());
  watcher->Destroy();
}

TEST_F(WatcherTest, LaterAdditionsSetUpEachFamilyInTheOrderTheyCome) {
  auto watcher = watch();
  createAdapter({});
  watcher->Configure(*adapter_, config_, luid_);
  // Each family is received before the next is added, so the order is fixed here, unlike with
  // additions that come together and whose callbacks race.
  ASSERT_TRUE(net_.stack.AddIpInterface(luid_, kAfInet6).ok());
  EXPECT_EQ(receive(watcher->Started()), kAfInet6);
  ASSERT_TRUE(net_.stack.AddIpInterface(luid_, kAfInet).ok());
  EXPECT_EQ(receive(watcher->Started()), kAfInet);
  net_.clock.Advance(61s);
  EXPECT_FALSE(receive(watcher->Errors(), 50ms).has_value());
  watcher->Destroy();
}

TEST_F(WatcherTest, AReAddedFamilyIsSetUpAgainWithOneMtuMonitor) {
  auto watcher = watch();
  createAdapter({kAfInet, kAfInet6});
  settle();
  watcher->Configure(*adapter_, config_, luid_);
  ASSERT_TRUE(receive(watcher->Started()).has_value());
  ASSERT_TRUE(receive(watcher->Started()).has_value());
  // The watcher's own callback and two per MTU monitor.
  EXPECT_EQ(net_.notifications.RegisteredCallbacks(), 5u);

  net_.stack.RemoveIpInterface(luid_, kAfInet);
  ASSERT_TRUE(net_.stack.AddIpInterface(luid_, kAfInet).ok());
  EXPECT_EQ(receive(watcher->Started()), kAfInet);
  // Still 1 + 2 * 2 = 5: the new IPv4 monitor took the place of the old one. Had the old one
  // stayed registered, the count would be 7.
  EXPECT_EQ(net_.notifications.RegisteredCallbacks(), 5u);
  EXPECT_THAT(RouteTexts(net_.stack, luid_, kAfInet),
              ElementsAre("0.0.0.0/0 via 0.0.0.0 metric 0"));

  watcher->Destroy();
  EXPECT_EQ(net_.notifications.RegisteredCallbacks(), 0u);
  EXPECT_EQ(net_.stack.Registrations(), 0u);
}

TEST_F(WatcherTest, ChangesAndDeletionsOfTheAdapterAreIgnored) {
  config_.Interface.MTU = 1400;  // no MTU monitor
  auto watcher = watch();
  createAdapter({kAfInet});
  settle();
  watcher->Configure(*adapter_, config_, luid_);
  ASSERT_EQ(receive(watcher->Started()), kAfInet);
  EXPECT_EQ(net_.notifications.RegisteredCallbacks(), 1u);
  // Counted after the first set-up, so an unchanged number at the end shows that neither the MTU
  // change nor the removal led to another set-up.
  const int routes_set = net_.faults.Count("CreateIpForwardEntry2");

  net_.stack.SetInterfaceMtu(luid_, 1300);       // type 0
  net_.stack.RemoveIpInterface(luid_, kAfInet);  // type 2
  settle();
  EXPECT_FALSE(receive(watcher->Started(), 50ms).has_value());
  EXPECT_EQ(net_.faults.Count("CreateIpForwardEntry2"), routes_set);
  watcher->Destroy();
}

TEST_F(WatcherTest, AnAdapterFoundDownIsConfiguredAndBroughtUpAgain) {
  LogCapture log;
  config_.Interface.MTU = 1400;
  auto watcher = watch();
  createAdapter({kAfInet});
  settle();
  watcher->Configure(*adapter_, config_, luid_);
  ASSERT_EQ(receive(watcher->Started()), kAfInet);
  EXPECT_EQ(log.Count("Reinitializing"), 0);  // Configure does not ask

  ASSERT_TRUE(adapter_->SetAdapterState(driver::kAdapterStateDown).ok());
  ASSERT_TRUE(net_.stack.AddIpInterface(luid_, kAfInet6).ok());
  // The family can be received while the callback is still at work on the adapter, so the log and
  // the driver's state are read only after Destroy. A count of one configuration also shows that
  // Configure itself had set none.
  ASSERT_EQ(receive(watcher->Started()), kAfInet6);
  watcher->Destroy();  // waits for the callback to finish
  EXPECT_EQ(log.Count("Reinitializing adapter configuration"), 1);
  EXPECT_EQ(driver_.Adapter(adapter_->Handle())->configurations_set, 1);
  EXPECT_EQ(driver_.Adapter(adapter_->Handle())->state, driver::kAdapterStateUp);
}

TEST_F(WatcherTest, FailedSetUpsReportTheirServiceErrors) {
  struct Case {
    const char* call;
    services::Error expected;
  };
  const Case cases[] = {
      {"NotifyRouteChange2", services::Error::kMonitorMTUChanges},
      {"CreateUnicastIpAddressEntry", services::Error::kSetNetConfig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Runs the fixture's clean-up before each case, so wfp_ is no longer the engine in place. The
    // framework calls it again at the end, so TearDown has to bear being repeated.
    WatcherTest::TearDown();
    SimNetwork net;
    platform::sim::WireGuardDriver driver(net.clock);
    driver.AttachIpStack(net.stack, {kAfInet});
    driver::Library library(driver, driver::DriverLogTarget{[] { return false; }, nullptr});
    auto adapter = library.CreateAdapter("tun", "WireGuard", {});
    ASSERT_TRUE(adapter.ok());
    // Each case has a network of its own, so this lasting fault does not reach the next one.
    // NotifyRouteChange2 is called only because config_ has no MTU here; a fixed MTU would mean no
    // monitor and no such call.
    net.faults.FailEvery(c.call, 31);
    auto watcher = watchInterface(net.env);
    ASSERT_TRUE(watcher.ok());
    (*watcher)->Configure(**adapter, config_, (*adapter)->LUID());
    ASSERT_TRUE(net.stack.AddIpInterface((*adapter)->LUID(), kAfInet6).ok());
    auto error = receive((*watcher)->Errors());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->serviceError, c.expected);
    EXPECT_EQ(FindWindowsCode(error->err), 31u);
    EXPECT_FALSE(receive((*watcher)->Started(), 20ms).has_value());
    (*watcher)->Destroy();
  }
}

TEST(WatchInterface, FailsWhenTheSystemRefusesTheRegistration) {
  SimNetwork net;
  net.faults.FailNext("NotifyIpInterfaceChange", 1, 8);
  auto watcher = watchInterface(net.env);
  ASSERT_FALSE(watcher.ok());
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text; the system's error may follow it.
  EXPECT_EQ(watcher.error().Message().rfind("unable to register interface change callback: ", 0),
            0u);
}

TEST_F(WatcherTest, DestroyBeforeConfigureTouchesNoInterface) {
  auto watcher = watch();
  createAdapter({kAfInet});
  // Enabled by hand to show that Destroy turns the firewall off even when Configure never ran. The
  // stored addition, by contrast, must not lead to any reading or clearing of routes, addresses or
  // DNS, hence the zero counts below.
  ASSERT_TRUE(firewall::EnableFirewall(luid_, false, {}).ok());
  settle();
  watcher->Destroy();
  EXPECT_FALSE(firewall::FirewallEnabled());
  EXPECT_EQ(net_.notifications.RegisteredCallbacks(), 0u);
  EXPECT_EQ(net_.faults.Count("GetIpForwardTable2"), 0);
  EXPECT_EQ(net_.faults.Count("GetUnicastIpAddressTable"), 0);
  EXPECT_EQ(net_.faults.Count("SetInterfaceDnsSettings"), 0);
}

TEST_F(WatcherTest, DestroyRemovesRoutesAddressesDnsAndTheFirewall) {
  auto watcher = watch();
  createAdapter({kAfInet, kAfInet6});
  settle();
  ASSERT_TRUE(firewall::EnableFirewall(luid_, false, {}).ok());
  watcher->Configure(*adapter_, config_, luid_);
  ASSERT_TRUE(receive(watcher->Started()).has_value());
  ASSERT_TRUE(receive(watcher->Started()).has_value());
  watcher->Destroy();
  for (uint16_t family : {kAfInet, kAfInet6}) {
    EXPECT_THAT(net_.stack.Routes(luid_, family), IsEmpty());
    EXPECT_THAT(net_.stack.Addresses(luid_, family), IsEmpty());
    EXPECT_THAT(net_.stack.Dns(luid_, family)->servers, IsEmpty());
  }
  EXPECT_FALSE(firewall::FirewallEnabled());
  EXPECT_EQ(net_.stack.Registrations(), 0u);
}

TEST_F(WatcherTest, AFullErrorsQueueNeverBlocksASetUpOrDestroy) {
  net_.faults.FailEvery("SetIpInterfaceEntry", 31);
  config_.Interface.MTU = 1400;
  auto watcher = watch();
  createAdapter({kAfInet, kAfInet6});
  settle();
  // Two failed set-ups fill the queue; nobody reads it.
  watcher->Configure(*adapter_, config_, luid_);
  // A third set-up fails; its error is dropped, as only the first counts.
  net_.stack.RemoveIpInterface(luid_, kAfInet);
  ASSERT_TRUE(net_.stack.AddIpInterface(luid_, kAfInet).ok());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Each set-up fails at its one call of SetIpInterfaceEntry, so the third call marks the third
  // set-up: two from Configure, one from the re-added IPv4. The fixed MTU keeps a monitor from
  // adding calls of its own.
  while (net_.faults.Count("SetIpInterfaceEntry") < 3 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(net_.faults.Count("SetIpInterfaceEntry"), 3);
  // The set-up ends without waiting to send its error.
  settle();
  EXPECT_EQ(watcher->Errors().WaitingSenders(), 0u);

  auto destroyed = std::async(std::launch::async, [&] { watcher->Destroy(); });
  ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
  // What was queued before can still be read.
  EXPECT_TRUE(watcher->Errors().TryReceive().has_value());
  EXPECT_TRUE(watcher->Errors().TryReceive().has_value());
  EXPECT_EQ(net_.stack.Registrations(), 0u);
}

// Set-ups stored before Configure run on the start-up task, before the
// service loop reads either queue: however many there are, Configure
// returns.
TEST_F(WatcherTest, ManyStoredAdditionsDoNotBlockConfigure) {
  // The number of additions includes the one made with the adapter, so the loop below starts at 1:
  // six means five re-additions, three means two. Three failures are one more than the Errors
  // queue holds.
  struct Case {
    const char* name;
    int additions;
    bool failing;
  };
  const Case cases[] = {{"six_successful", 6, false}, {"three_failing", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNetwork net;
    platform::sim::WireGuardDriver driver(net.clock);
    driver.AttachIpStack(net.stack, {kAfInet});
    driver::Library library(driver, driver::DriverLogTarget{[] { return false; }, nullptr});
    config_.Interface.MTU = 1400;
    auto watcher = watchInterface(net.env);
    ASSERT_TRUE(watcher.ok());
    auto adapter = library.CreateAdapter("tun", "WireGuard", {});
    ASSERT_TRUE(adapter.ok());
    const uint64_t luid = (*adapter)->LUID();
    // Windows removes and adds the interface again while PreUp runs.
    for (int i = 1; i < c.additions; ++i) {
      net.stack.RemoveIpInterface(luid, kAfInet);
      ASSERT_TRUE(net.stack.AddIpInterface(luid, kAfInet).ok());
    }
    net.stack.WaitForNotifications();
    net.notifications.WaitForCallbacks();
    if (c.failing) net.faults.FailEvery("SetIpInterfaceEntry", 31);
    auto configured =
        std::async(std::launch::async, [&] { (*watcher)->Configure(**adapter, config_, luid); });
    // The result is kept and asserted only after Destroy. The future of std::async waits for its
    // task when destroyed, so leaving the test here with Configure still blocked would hang it.
    const bool returned = configured.wait_for(10s) == std::future_status::ready;
    (*watcher)->Destroy();  // releases a blocked Configure
    ASSERT_TRUE(returned);
    // Stored additions of the same family are not merged: each one gets its own set-up, six or
    // three in all.
    EXPECT_EQ(net.faults.Count("SetIpInterfaceEntry"), c.additions);
    if (c.failing) {
      EXPECT_EQ((*watcher)->Errors().TryReceive()->serviceError, services::Error::kSetNetConfig);
    } else {
      EXPECT_EQ((*watcher)->Started().TryReceive(), kAfInet);
    }
  }
}

// A set-up that waits for the lock while Destroy runs must not leave an
// MTU monitor behind, whichever of the two gets the lock first.
TEST_F(WatcherTest, ASetUpWaitingWhileDestroyRunsLeavesNoMtuCallback) {
  HookedIpHelper hooked(net_.stack);
  net_.env.ip_helper = &hooked;
  Queue<bool> entered(1), resume(1);
  std::atomic<bool> hold{false};
  hooked.hook = [&](platform::IpHelperCall call, uint64_t luid, uint16_t family) {
    // hold is tested last, so calls for other interfaces or families do not use it up, and
    // exchange lets just one call stop here. A second one stopping would wait for a resume that is
    // never sent.
    if (call == platform::IpHelperCall::kSetIpInterfaceEntry && luid == luid_ &&
        family == kAfInet && hold.exchange(false)) {
      entered.Send(true);
      (void)resume.Receive();
    }
  };
  auto watcher = watch();
  createAdapter({kAfInet});
  settle();
  watcher->Configure(*adapter_, config_, luid_);
  ASSERT_EQ(receive(watcher->Started()), kAfInet);

  // A set-up of IPv4 stops while it holds the lock; a second addition
  // waits for the lock, and so does Destroy.
  hold = true;
  net_.stack.RemoveIpInterface(luid_, kAfInet);
  ASSERT_TRUE(net_.stack.AddIpInterface(luid_, kAfInet).ok());
  ASSERT_TRUE(entered.Receive().has_value());
  net_.stack.RemoveIpInterface(luid_, kAfInet);
  ASSERT_TRUE(net_.stack.AddIpInterface(luid_, kAfInet).ok());
  net_.stack.WaitForNotifications();
  auto destroyed = std::async(std::launch::async, [&] { watcher->Destroy(); });
  // Destroy not returning within 20 ms shows it waiting for the set-up held in the hook. Once that
  // is resumed, Destroy and the second set-up compete for the lock, and the zero counts must hold
  // for either order.
  EXPECT_EQ(destroyed.wait_for(20ms), std::future_status::timeout);
  resume.Send(true);
  ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
  net_.notifications.WaitForCallbacks();
  EXPECT_EQ(net_.notifications.RegisteredCallbacks(), 0u);
  EXPECT_EQ(net_.stack.Registrations(), 0u);
}

// The weak-host checks of every set-up run on tasks of their own: ended
// ones are joined as new ones start, and Destroy finishes the rest.
TEST_F(WatcherTest, PitfallTasksAreReapedAndFinishedByDestroy) {
  config_.Interface.MTU = 1400;
  PitfallChecks checks(net_.env);
  // Without joining ended tasks as new ones start, Tasks() would reach 20 here.
  for (int i = 0; i < 20; ++i) {
    checks.evaluateDynamicPitfalls(kAfInet, config_, net_.tunnel);
    // Each check takes far less than this to end.
    std::this_thread::sleep_for(5ms);
  }
  // The newest, and perhaps one that had not ended when it started.
  EXPECT_LE(checks.Tasks(), 2u);
  checks.Finish();
  EXPECT_EQ(checks.Tasks(), 0u);
}

TEST_F(WatcherTest, AHungPitfallCheckIsLetGoAfterTheFinishTimeout) {
  HookedIpHelper hooked(net_.stack);
  NetworkEnvironment env = net_.env;
  env.ip_helper = &hooked;
  // The queues are shared because the check that is let go still uses them, through the hook,
  // after Finish has given up on it.
  auto release = std::make_shared<Queue<bool>>(1);
  auto entered = std::make_shared<Queue<bool>>(1);
  hooked.hook = [release, entered](platform::IpHelperCall call, uint64_t, uint16_t) {
    if (call != platform::IpHelperCall::kGetIpForwardTable2) return;
    entered->TrySend(true);
    (void)release->Receive();
  };
  {
    PitfallChecks checks(env);
    checks.evaluateDynamicPitfalls(kAfInet, config_, net_.tunnel);
    ASSERT_TRUE(entered->Receive().has_value());
    auto finished = std::async(std::launch::async, [&] { checks.Finish(); });
    // Finish must already be waiting on the simulated clock before it is advanced; otherwise its
    // timeout would start from the later time and never run out.
    net_.clock.WaitForWaiters(1);
    EXPECT_EQ(finished.wait_for(20ms), std::future_status::timeout);
    net_.clock.Advance(kPitfallFinishTimeout);
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(checks.Tasks(), 0u);
  }
  // The check let go ends on its own once the call returns; its copy of
  // the environment goes with it.
  release->Send(true);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The two owners left are net_.env and env; the abandoned check's copy is a further one. Waiting
  // for it to go also keeps hooked, a local of this test, alive until the check has ended.
  while (env.row_locks.use_count() > 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(env.row_locks.use_count(), 2);
}

}  // namespace
}  // namespace orvel::tunnel
