/*
 * Runs the pitfall checks against a simulated Windows and judges them mainly by the warnings they
 * log. A test fills a SimNetwork with a service, kernel modules, file versions or routes, calls a
 * check while a LogCapture is alive, and then compares the captured lines. The capture takes over
 * the output of the process-wide logger, so it has to exist before the check runs. The weak-host
 * tests share a fixture with a LAN and a tunnel, and differ in the routes and endpoints they add.
 */
#include "tunnel/pitfalls.h"

#include <gtest/gtest.h>

#include "tunnel/tests/sim_network.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::tunnel {
namespace {

using platform::kAfInet;
using platform::kAfInet6;
using testing::LogCapture;
using testing::SimNetwork;

TEST(Pitfalls, DisabledDnsClientWarnsWithItsDisplayName) {
  struct Case {
    bool exists;
    uint32_t start_type;
    int warnings;
  };
  // Start type 4 means disabled, so only the first case warns. The last case never adds the
  // service, so its 4 goes unused and a missing service must stay silent.
  const Case cases[] = {{true, 4, 1}, {true, 3, 0}, {true, 2, 0}, {false, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_type);
    SimNetwork net;
    LogCapture log;
    // The quotes inside the display name must come out escaped with backslashes in the warning.
    if (c.exists) net.services.AddService("Dnscache", "DNS \"Client\"", c.start_type);
    pitfallDnsCacheDisabled(net.env);
    EXPECT_EQ(log.Count("Warning: the \"DNS \\\"Client\\\"\" (dnscache) service is disabled; "
                        "please re-enable it"),
              c.warnings);
    // The total must match too, so a line with any other text also fails the case.
    EXPECT_EQ(log.Lines().size(), static_cast<size_t>(c.warnings));
    EXPECT_EQ(net.services.OpenHandles(), 0);
  }
}

TEST(Pitfalls, OnlyNetKvmVersionsFromFortyUpToTheFixAreReported) {
  struct Case {
    std::array<uint16_t, 4> version;
    int warnings;
  };
  const Case cases[] = {
      {{100, 85, 104, 20799}, 1},
      {{40, 0, 0, 0}, 1},
      {{100, 85, 104, 20800}, 0},
      {{39, 255, 255, 255}, 0},
  };
  const std::string path = "\\SystemRoot\\System32\\drivers\\NetKVM.sys";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version[3]);
    SimNetwork net;
    LogCapture log;
    // Enough modules that the first buffer is too small.
    for (int i = 0; i < 500; ++i)
      net.modules.AddModule("\\SystemRoot\\system32\\m" + std::to_string(i) + ".sys");
    // Added after the 500 others, so the driver is found only if the whole list is read.
    net.modules.AddModule(path);
    // The version is stored under the module path with this prefix, so a check that asks for the
    // bare path would not find it.
    net.versions.SetVersion("\\\\?\\GLOBALROOT" + path, c.version[0], c.version[1], c.version[2],
                            c.version[3]);
    pitfallVirtioNetworkDriver(net.env);
    EXPECT_EQ(log.Count("Warning: the VirtIO network driver (NetKVM) is out of date and may cause "
                        "known problems; please update to v100.85.104.20800 or later"),
              c.warnings);
    // One query with the buffer that is too small and one that succeeds.
    EXPECT_EQ(net.modules.Queries(), 2);
  }
}

TEST(Pitfalls, NoNetKvmOrAnUnreadableListSaysNothing) {
  SimNetwork net;
  LogCapture log;
  net.modules.AddModule("\\SystemRoot\\system32\\ntoskrnl.exe");
  // The name merely starts with the driver's file name, which must not count as a match.
  net.modules.AddModule("\\SystemRoot\\system32\\drivers\\netkvm.sys.bak");
  pitfallVirtioNetworkDriver(net.env);
  net.modules.FailWith(0xC0000022);
  pitfallVirtioNetworkDriver(net.env);
  EXPECT_TRUE(log.Lines().empty());
  // File versions are looked up only for a matching module, so neither call may have asked for
  // one.
  EXPECT_TRUE(net.versions.Queried().empty());
}

class WeakHostTest : public ::testing::Test {
 protected:
  // A LAN with weak-host send on, whose default route is listed before
  // the tunnel's cheaper one.
  void SetUp() override {
    lan_ = net_.stack.AddPhysicalInterface("LAN", 1500, 10, 0);
    for (uint16_t family : {kAfInet, kAfInet6}) {
      auto row = net_.stack.IpInterface(lan_, family);
      row->weak_host_send = true;
      row->site_prefix_length = 0;
      ASSERT_TRUE(net_.stack.SetIpInterfaceEntry(*row).ok());
      // With the route metric of 0 used below, the tunnel's total cost is 0, which no other route
      // can undercut.
      net_.stack.SetInterfaceMetric(net_.tunnel, family, 0);
    }
  }
  // SetUp does not call this, so each test decides for which family the tunnel takes all traffic.
  void tunnelDefaultRoute(uint16_t family) {
    platform::RouteRow r = net_.stack.InitializeIpForwardEntry();
    r.interface_luid = net_.tunnel;
    r.destination.prefix.family = family;
    r.next_hop.family = family;
    r.metric = 0;
    ASSERT_TRUE(net_.stack.AddRoute(r).ok());
  }

  // The parse result is used unchecked, so `destination` must be a literal address. Only the
  // family of the next hop is set, which makes the route on-link.
  void route(uint64_t luid, const char* destination, uint8_t length) {
    platform::RouteRow r = net_.stack.InitializeIpForwardEntry();
    r.interface_luid = luid;
    r.destination.prefix = winipcfg::ToSocketAddress(*conf::IPAddress::Parse(destination));
    r.destination.prefix_length = length;
    r.next_hop.family = r.destination.prefix.family;
    r.metric = 0;
    ASSERT_TRUE(net_.stack.AddRoute(r).ok());
  }

  SimNetwork net_;
  uint64_t lan_ = 0;
};

TEST_F(WeakHostTest, EndpointsLoopingThroughTheTunnelWarnOncePerInterface) {
  LogCapture log;
  tunnelDefaultRoute(kAfInet);
  // Both addresses loop through the same LAN and must give one line, not two. The host name and
  // the empty string are passed over.
  pitfallWeakHostSend(net_.env, kAfInet, {"192.0.2.1", "198.51.100.7", "vpn.example", ""},
                      net_.tunnel);
  EXPECT_EQ(log.Count("Warning: the \"LAN\" interface has Forwarding/WeakHostSend enabled, which "
                      "will cause routing loops"),
            1);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(WeakHostTest, NoWarningWithoutALoopOrWithoutEndpointsOfTheFamily) {
  LogCapture log;
  // Only the LAN reaches the endpoint.
  pitfallWeakHostSend(net_.env, kAfInet, {"192.0.2.1"}, net_.tunnel);
  // The tunnel carries IPv4, but the endpoints are names or IPv6.
  tunnelDefaultRoute(kAfInet);
  pitfallWeakHostSend(net_.env, kAfInet, {"vpn.example", "2001:db8::1"}, net_.tunnel);
  // The only endpoint is IPv4, so the IPv6 check has nothing to look up.
  pitfallWeakHostSend(net_.env, kAfInet6, {"192.0.2.1"}, net_.tunnel);
  EXPECT_TRUE(log.Lines().empty());
}

// The most specific route that contains an endpoint decides, whatever its
// length; an endpoint outside the tunnel's narrower route stays on the LAN.
TEST_F(WeakHostTest, TheLongestPrefixContainingTheEndpointDecides) {
  const uint64_t wan = net_.stack.AddPhysicalInterface("WAN", 1500, 10, 0);
  auto row = net_.stack.IpInterface(wan, kAfInet);
  // The WAN has forwarding on instead of weak-host send, so it too would be reported if an
  // endpoint looped through it.
  row->forwarding_enabled = true;
  row->site_prefix_length = 0;
  ASSERT_TRUE(net_.stack.SetIpInterfaceEntry(*row).ok());
  route(wan, "198.51.100.0", 24);
  route(net_.tunnel, "198.51.100.128", 25);
  route(lan_, "192.0.2.0", 24);
  route(net_.tunnel, "192.0.2.0", 25);
  route(net_.tunnel, "10.0.0.0", 8);
  LogCapture log;
  pitfallWeakHostSend(net_.env, kAfInet, {"198.51.100.7", "192.0.2.200", "192.0.2.1"}, net_.tunnel);
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"Warning: the \"LAN\" interface has Forwarding/WeakHostSend "
                                     "enabled, which will cause routing loops"});
}

TEST(Pitfalls, ChecksOnTasksAreJoinedByTheirOwner) {
  SimNetwork net;
  LogCapture log;
  net.services.AddService("dnscache", "DNS Client", 4);
  conf::Config config;
  {
    // The inner scope destroys the checks before the log is read, so a warning written by a task
    // must be there by then.
    PitfallChecks checks(net.env);
    checks.evaluateStaticPitfalls();
    checks.evaluateDynamicPitfalls(kAfInet, config, net.tunnel);
  }
  EXPECT_EQ(log.Count("(dnscache) service is disabled"), 1);
}

}  // namespace
}  // namespace orvel::tunnel
