#include "tunnel/mtu_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "simulation/network_fixture.h"
#include "simulation/tests/hooked_ip_helper.h"
#include "tunnel/configure_interface.h"

namespace orvel::tunnel {
namespace {

using platform::kAfInet;
using platform::kAfInet6;
using simulation::HookedIpHelper;
using simulation::SimNetwork;
using namespace std::chrono_literals;

void stop(std::vector<std::unique_ptr<winipcfg::ChangeCallback>>& callbacks) {
  for (auto& c : callbacks) (void)c->Unregister();
}

TEST(MtuMonitor, TunnelMtuIsTheDefaultInterfaceMtuLessEightyWithinTheFamilyMinimum) {
  struct Case {
    uint32_t lan_mtu;
    uint32_t v4;
    uint32_t v6;
  };
  const Case cases[] = {{1500, 1420, 1420}, {600, 576, 1280}, {40, 576, 1280}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lan_mtu);
    SimNetwork net;
    net.stack.AddPhysicalInterface("LAN", c.lan_mtu, 10, 0);
    for (auto [family, expected] : {std::pair{kAfInet, c.v4}, std::pair{kAfInet6, c.v6}}) {
      auto monitor = monitorMTU(net.env, family, net.tunnel);
      ASSERT_TRUE(monitor.ok());
      ASSERT_EQ(monitor->size(), 2u);
      EXPECT_EQ(net.stack.IpInterface(net.tunnel, family)->nl_mtu, expected);
      stop(*monitor);
    }
  }
}

TEST(MtuMonitor, FindsTheCheapestUsableDefaultRoute) {
  SimNetwork net;
  const uint64_t first = net.stack.AddPhysicalInterface("first", 1500, 25, 10);
  const uint64_t second = net.stack.AddPhysicalInterface("second", 1400, 10, 25);
  // A tie: the first listed wins.
  EXPECT_EQ(*findDefaultLUID(net.stack, kAfInet, net.tunnel), first);

  // Cheaper routes that cannot be used do not count: the tunnel's own, one
  // on an interface that is down, one without an IP interface of the family.
  platform::RouteRow own = net.stack.InitializeIpForwardEntry();
  own.interface_luid = net.tunnel;
  own.destination.prefix.family = kAfInet;
  own.next_hop.family = kAfInet;
  own.metric = 0;
  ASSERT_TRUE(net.stack.AddRoute(own).ok());
  net.stack.SetInterfaceMetric(net.tunnel, kAfInet, 0);
  const uint64_t down = net.stack.AddPhysicalInterface("down", 9000, 0, 0);
  net.stack.SetOperStatus(down, platform::sim::kIfOperStatusDown);
  const uint64_t unreadable = net.stack.AddPhysicalInterface("no v4", 9000, 0, 1);
  net.stack.RemoveIpInterface(unreadable, kAfInet);
  EXPECT_EQ(*findDefaultLUID(net.stack, kAfInet, net.tunnel), first);

  net.stack.SetInterfaceMetric(second, kAfInet, 1);
  EXPECT_EQ(*findDefaultLUID(net.stack, kAfInet, net.tunnel), second);
}

TEST(MtuMonitor, WithoutADefaultInterfaceNothingChanges) {
  SimNetwork net;
  platform::RouteRow own = net.stack.InitializeIpForwardEntry();
  own.interface_luid = net.tunnel;
  own.destination.prefix.family = kAfInet;
  own.next_hop.family = kAfInet;
  ASSERT_TRUE(net.stack.AddRoute(own).ok());
  EXPECT_EQ(*findDefaultLUID(net.stack, kAfInet, net.tunnel), 0u);
  auto monitor = monitorMTU(net.env, kAfInet, net.tunnel);
  ASSERT_TRUE(monitor.ok());
  EXPECT_EQ(net.stack.IpInterface(net.tunnel, kAfInet)->nl_mtu, 1420u);
  EXPECT_EQ(net.faults.Count("SetIpInterfaceEntry"), 0);
  stop(*monitor);
}

TEST(MtuMonitor, FollowsChangesOfTheDefaultInterface) {
  SimNetwork net;
  const uint64_t lan = net.stack.AddPhysicalInterface("LAN", 1500, 10, 0);
  auto monitor = monitorMTU(net.env, kAfInet, net.tunnel);
  ASSERT_TRUE(monitor.ok());
  const int writes = net.faults.Count("SetIpInterfaceEntry");
  const int reads = net.faults.Count("GetIpForwardTable2");

  // A route that is not a default route, and an addition: no evaluation.
  platform::RouteRow narrow = net.stack.InitializeIpForwardEntry();
  narrow.interface_luid = lan;
  narrow.destination.prefix = platform::sim::Ipv4Address(192, 168, 1, 0);
  narrow.destination.prefix_length = 24;
  narrow.next_hop.family = kAfInet;
  ASSERT_TRUE(net.stack.AddRoute(narrow).ok());
  const uint64_t wifi = net.stack.AddInterface("Wi-Fi", 1500, platform::kIfOperStatusUp);
  ASSERT_TRUE(net.stack.AddIpInterface(wifi, kAfInet).ok());
  net.stack.WaitForNotifications();
  stop(*monitor);  // waits for running evaluations
  EXPECT_EQ(net.faults.Count("GetIpForwardTable2"), reads);

  // A parameter change of the default interface moves the tunnel's MTU; a
  // new default interface of the same MTU writes nothing.
  monitor = monitorMTU(net.env, kAfInet, net.tunnel);
  ASSERT_TRUE(monitor.ok());
  net.stack.SetInterfaceMtu(lan, 1400);
  net.stack.WaitForNotifications();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (net.stack.IpInterface(net.tunnel, kAfInet)->nl_mtu != 1320 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(net.stack.IpInterface(net.tunnel, kAfInet)->nl_mtu, 1320u);
  stop(*monitor);

  monitor = monitorMTU(net.env, kAfInet, net.tunnel);
  ASSERT_TRUE(monitor.ok());
  const int before_switch = net.faults.Count("SetIpInterfaceEntry");
  net.stack.SetInterfaceMtu(wifi, 1400);
  net.stack.SetOperStatus(lan, platform::sim::kIfOperStatusDown);
  platform::RouteRow wifi_default = net.stack.InitializeIpForwardEntry();
  wifi_default.interface_luid = wifi;
  wifi_default.destination.prefix.family = kAfInet;
  wifi_default.next_hop.family = kAfInet;
  wifi_default.metric = 0;
  ASSERT_TRUE(net.stack.AddRoute(wifi_default).ok());
  net.stack.WaitForNotifications();
  stop(*monitor);
  EXPECT_EQ(*findDefaultLUID(net.stack, kAfInet, net.tunnel), wifi);
  EXPECT_EQ(net.faults.Count("SetIpInterfaceEntry"), before_switch);
  EXPECT_GT(before_switch, writes);
}

TEST(MtuMonitor, AFailedStartRegistersNothing) {
  for (const char* call : {"GetIpForwardTable2", "NotifyRouteChange2", "NotifyIpInterfaceChange"}) {
    SCOPED_TRACE(call);
    SimNetwork net;
    net.stack.AddPhysicalInterface("LAN", 1500, 10, 0);
    net.faults.FailEvery(call, 31);
    auto monitor = monitorMTU(net.env, kAfInet, net.tunnel);
    ASSERT_FALSE(monitor.ok());
    EXPECT_EQ(FindWindowsCode(monitor.error()), 31u);
    EXPECT_EQ(net.notifications.RegisteredCallbacks(), 0u);
    EXPECT_EQ(net.stack.Registrations(), 0u);
  }
}

// Lets the notifications sent so far reach the monitor and its evaluations
// end.
void settle(SimNetwork& net) {
  net.stack.WaitForNotifications();
  net.notifications.WaitForCallbacks();
}

TEST(MtuMonitor, AFailedWriteIsRetriedAtTheNextNotification) {
  SimNetwork net;
  const uint64_t lan = net.stack.AddPhysicalInterface("LAN", 1500, 10, 0);
  auto monitor = monitorMTU(net.env, kAfInet, net.tunnel);
  ASSERT_TRUE(monitor.ok());
  // Every evaluation this change brings fails to write.
  net.faults.FailEvery("SetIpInterfaceEntry", 31);
  net.stack.SetInterfaceMtu(lan, 1400);
  settle(net);
  EXPECT_EQ(net.stack.IpInterface(net.tunnel, kAfInet)->nl_mtu, 1420u);
  // Another parameter change, the same MTU: not yet applied, so written.
  net.faults.Clear("SetIpInterfaceEntry");
  net.stack.SetInterfaceMetric(lan, kAfInet, 11);
  settle(net);
  stop(*monitor);
  EXPECT_EQ(net.stack.IpInterface(net.tunnel, kAfInet)->nl_mtu, 1320u);
}

// The interface configuration and the monitor both rewrite the tunnel's
// IP interface row; an evaluation between the configuration's read and
// write must not be undone by that write.
TEST(MtuMonitor, AnEvaluationDuringTheInterfaceConfigurationKeepsItsMtu) {
  SimNetwork net;
  const uint64_t lan = net.stack.AddPhysicalInterface("LAN", 1500, 10, 0);
  HookedIpHelper hooked(net.stack);
  NetworkEnvironment env = net.env;
  env.ip_helper = &hooked;
  std::atomic<bool> armed{false};
  hooked.hook = [&](platform::IpHelperCall call, uint64_t luid, uint16_t family) {
    if (call != platform::IpHelperCall::kSetIpInterfaceEntry || luid != net.tunnel ||
        family != kAfInet)
      return;
    if (!armed.exchange(false)) return;
    // The configuration has read the row and is about to write it back:
    // the default interface's MTU changes now, and the evaluation gets a
    // moment to write (which it may not while the row is being changed).
    const int writes = net.faults.Count("SetIpInterfaceEntry");
    net.stack.SetInterfaceMtu(lan, 1400);
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (net.faults.Count("SetIpInterfaceEntry") == writes &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1ms);
    }
  };
  auto monitor = monitorMTU(env, kAfInet, net.tunnel);
  ASSERT_TRUE(monitor.ok());
  ASSERT_EQ(net.stack.IpInterface(net.tunnel, kAfInet)->nl_mtu, 1420u);
  settle(net);

  const conf::Config config = simulation::ParseConfig(
      "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
      "Address = 10.1.0.2/32\n"
      "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
      "AllowedIPs = 10.0.0.0/8\n");
  armed = true;
  ASSERT_TRUE(configureInterface(env, kAfInet, config, net.tunnel).ok());
  EXPECT_FALSE(armed.load());
  settle(net);
  stop(*monitor);
  EXPECT_EQ(net.stack.IpInterface(net.tunnel, kAfInet)->nl_mtu, 1320u);
  EXPECT_EQ(net.stack.IpInterface(net.tunnel, kAfInet)->router_discovery_behavior, 0u);
}

}  // namespace
}  // namespace orvel::tunnel
