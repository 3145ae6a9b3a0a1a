/*
 * Runs the checks that warn about a disabled DNS cache service, an outdated NetKVM driver and
 * weak-host sending that loops endpoint traffic, all against a simulated system. A test prepares
 * services, modules or routes in a SimNetwork, calls the check with its environment and judges it
 * by the log lines captured meanwhile. The weak-host check is also compared with a plain model of
 * the same rule, both in the interfaces it names and in the number of rows it looks up.
 */
#include "tunnel/pitfalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "simulation/network_fixture.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::tunnel {
namespace {

using platform::kAfInet;
using platform::kAfInet6;
using simulation::LogCapture;
using simulation::SimNetwork;

TEST(Pitfalls, DisabledDnsClientWarnsWithItsDisplayName) {
  struct Case {
    bool exists;
    uint32_t start_type;
    int warnings;
  };
  // Only an existing service with start type 4 warns. In the last case no service is added, so the
  // 4 serves only as the trace label.
  const Case cases[] = {{true, 4, 1}, {true, 3, 0}, {true, 2, 0}, {false, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_type);
    SimNetwork net;
    LogCapture log;
    // The display name contains quotes so that the expected line shows them escaped inside the
    // quoted name.
    if (c.exists) net.services.AddService("Dnscache", "DNS \"Client\"", c.start_type);
    pitfallDnsCacheDisabled(net.env);
    EXPECT_EQ(log.Count("Warning: the \"DNS \\\"Client\\\"\" (dnscache) service is disabled; "
                        "please re-enable it"),
              c.warnings);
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
    net.modules.AddModule(path);
    // The version is stored under the prefixed path, so the check has to put the prefix before the
    // module path when it asks.
    net.versions.SetVersion("\\\\?\\GLOBALROOT" + path, c.version[0], c.version[1], c.version[2],
                            c.version[3]);
    pitfallVirtioNetworkDriver(net.env);
    EXPECT_EQ(log.Count("Warning: the VirtIO network driver (NetKVM) is out of date and may cause "
                        "known problems; please update to v100.85.104.20800 or later"),
              c.warnings);
    // One query finds the buffer too small and the next one fills it.
    EXPECT_EQ(net.modules.Queries(), 2);
  }
}

TEST(Pitfalls, NoNetKvmOrAnUnreadableListSaysNothing) {
  SimNetwork net;
  LogCapture log;
  net.modules.AddModule("\\SystemRoot\\system32\\ntoskrnl.exe");
  // This name begins like the driver's file name but goes on, so a match on part of the name would
  // show up as a version query below.
  net.modules.AddModule("\\SystemRoot\\system32\\drivers\\netkvm.sys.bak");
  pitfallVirtioNetworkDriver(net.env);
  net.modules.FailWith(0xC0000022);
  pitfallVirtioNetworkDriver(net.env);
  EXPECT_TRUE(log.Lines().empty());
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
      // Windows rejects an IPv4 row whose site prefix length is out of range, so a row that was
      // read gets 0 before it is written back.
      row->site_prefix_length = 0;
      ASSERT_TRUE(net_.stack.SetIpInterfaceEntry(*row).ok());
      // Route and interface metric are added up. With 0 here and 0 in the routes the tests add,
      // the tunnel's sum is 0 and no other route can undercut it.
      net_.stack.SetInterfaceMetric(net_.tunnel, family, 0);
    }
  }
  void tunnelDefaultRoute(uint16_t family) {
    platform::RouteRow r = net_.stack.InitializeIpForwardEntry();
    r.interface_luid = net_.tunnel;
    r.destination.prefix.family = family;
    r.next_hop.family = family;
    r.metric = 0;
    ASSERT_TRUE(net_.stack.AddRoute(r).ok());
  }

  // The family follows from the parsed address, and the next hop has to carry the same one. The
  // destination must be a valid address, as the parse result is dereferenced at once.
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
  // Both IPv4 endpoints match the LAN's default route first and then the cheaper one of the
  // tunnel, yet LAN is named once. The host name and the empty string do not count as endpoints.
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
  pitfallWeakHostSend(net_.env, kAfInet6, {"192.0.2.1"}, net_.tunnel);
  EXPECT_TRUE(log.Lines().empty());
}

// The most specific route that contains an endpoint decides, whatever its
// length; an endpoint outside the tunnel's narrower route stays on the LAN.
TEST_F(WeakHostTest, TheLongestPrefixContainingTheEndpointDecides) {
  const uint64_t wan = net_.stack.AddPhysicalInterface("WAN", 1500, 10, 0);
  auto row = net_.stack.IpInterface(wan, kAfInet);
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

// The check as first described: every route against every endpoint, the
// two interface lookups cached per route. What it warns about and how often
// it asks for interface rows is what the indexed check must match.
struct WeakHostModel {
  std::set<std::string> names;
  int interface_queries = 0;
  int ip_interface_queries = 0;
};

// Walks the routes in table order and keeps the best one so far for each endpoint: the longer
// prefix wins, then the lower metric sum, and on a full tie the later route. An endpoint counts as
// looping when it ends on the tunnel and the last other interface it was assigned to is weak, so
// the result depends on the table's order.
WeakHostModel weakHostModel(platform::IpHelper& ip, uint16_t family,
                            const std::vector<std::string>& hosts, uint64_t luid) {
  struct entry {
    conf::IPAddress addr;
    std::string name;
    // Starts at the 32-bit maximum so that a first /0 route, which ties with highest at 0, is
    // taken: for a sum of 35, 4294967295 < 35 is false. It has 64 bits because two 32-bit metrics
    // can add up to more than 32 bits hold.
    uint64_t lowest = std::numeric_limits<uint32_t>::max();
    int highest = 0;
    bool weak = false;
    bool ours = false;
  };
  WeakHostModel model;
  std::vector<entry> entries;
  for (const std::string& host : hosts) {
    auto addr = conf::IPAddress::Parse(host);
    if (addr && static_cast<uint16_t>(addr->Family()) == family) entries.push_back({*addr});
  }
  const std::vector<platform::RouteRow> table = ip.GetIpForwardTable2(family).value();
  for (const platform::RouteRow& route : table) {
    const conf::IPPrefix destination(winipcfg::FromSocketAddress(route.destination.prefix),
                                     route.destination.prefix_length);
    std::optional<platform::InterfaceRow> iface;
    std::optional<platform::IpInterfaceRow> ip_iface;
    for (entry& e : entries) {
      if (route.destination.prefix_length < e.highest) continue;
      if (winipcfg::Masked(conf::IPPrefix(e.addr, destination.Bits())) !=
          winipcfg::Masked(destination)) {
        continue;
      }
      // Fetched when the first endpoint matches and kept for the rest of this route. A failed
      // lookup is not kept, so the next matching endpoint asks, and is counted, again.
      if (!iface) {
        ++model.interface_queries;
        auto row = ip.GetIfEntry2(route.interface_luid);
        if (!row.ok()) continue;
        iface = *row;
      }
      // An interface that is down costs one interface query but no IP interface query, because
      // this test comes first.
      if (iface->oper_status != platform::kIfOperStatusUp) continue;
      if (!ip_iface) {
        ++model.ip_interface_queries;
        auto row = winipcfg::GetIpInterface(ip, route.interface_luid, family);
        if (!row.ok()) continue;
        ip_iface = *row;
      }
      const uint64_t metric = uint64_t{route.metric} + ip_iface->metric;
      if (route.destination.prefix_length == e.highest && e.lowest < metric) continue;
      e.lowest = metric;
      e.highest = route.destination.prefix_length;
      e.ours = route.interface_luid == luid;
      // A tunnel route leaves name and weak untouched. That makes the loop visible: the LAN sets
      // weak, a better tunnel route then sets ours, and both hold at the end.
      if (!e.ours) {
        e.name = iface->alias;
        e.weak = ip_iface->forwarding_enabled || ip_iface->weak_host_send;
      }
    }
  }
  for (const entry& e : entries) {
    if (e.weak && e.ours) model.names.insert(e.name);
  }
  return model;
}

// Overlapping routes of both families on interfaces with different names,
// prefix lengths that end inside a byte, an interface that is down, and
// endpoints of both families in one list: the indexed check warns about
// the same interfaces as the plain one and asks for no more rows.
TEST_F(WeakHostTest, TheIndexAgreesWithEveryRouteAgainstEveryEndpoint) {
  const uint64_t wan = net_.stack.AddPhysicalInterface("WAN", 1500, 30, 5);
  const uint64_t down = net_.stack.AddInterface("Down", 1500, platform::sim::kIfOperStatusDown);
  for (uint16_t family : {kAfInet, kAfInet6}) {
    auto row = net_.stack.IpInterface(wan, family);
    row->forwarding_enabled = true;
    row->site_prefix_length = 0;
    ASSERT_TRUE(net_.stack.SetIpInterfaceEntry(*row).ok());
    ASSERT_TRUE(net_.stack.AddIpInterface(down, family).ok());
  }
  tunnelDefaultRoute(kAfInet);
  tunnelDefaultRoute(kAfInet6);
  route(lan_, "192.0.2.0", 24);
  route(net_.tunnel, "192.0.2.0", 25);
  route(wan, "198.51.96.0", 21);
  route(net_.tunnel, "198.51.100.0", 23);
  route(lan_, "203.0.113.0", 27);
  route(wan, "203.0.113.0", 27);
  route(net_.tunnel, "203.0.113.16", 28);
  route(down, "203.0.113.0", 30);
  route(lan_, "2001:db8::", 61);
  route(net_.tunnel, "2001:db8::", 62);
  route(wan, "2001:db8:8::", 45);
  route(net_.tunnel, "2001:db8:8::", 127);
  route(down, "2001:db8:8::", 128);

  struct Case {
    uint16_t family;
    std::vector<std::string> hosts;
    std::set<std::string> warned;
  };
  const std::vector<std::string> both = {
      "192.0.2.1",
      "2001:db8::1",
      "198.51.101.9",
      "2001:db8:8::1",
      "203.0.113.20",
      "203.0.113.1",
      "vpn.example",
      "2001:db8:4::",
      "192.0.2.200",
      "2001:db8:8::2",
      "203.0.113.31",
      "198.51.102.1",
      "",
      "10.1.2.3",
      "2001:db8:f::1",
  };
  const std::vector<Case> cases = {
      {kAfInet, both, {"LAN", "WAN"}},
      {kAfInet6, both, {"LAN", "WAN"}},
      {kAfInet, {"192.0.2.200", "198.51.102.1", "203.0.113.1"}, {}},
      // The first through the tunnel's default after the LAN's, the second
      // ends on the WAN.
      {kAfInet6, {"2001:db8:4::", "2001:db8:8::2"}, {"LAN"}},
      {kAfInet6, {"2001:db8:8::2"}, {}},
      {kAfInet, {"203.0.113.20"}, {"LAN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "family " << c.family << ", " << c.hosts.size() << " hosts");
    const WeakHostModel model = weakHostModel(net_.stack, c.family, c.hosts, net_.tunnel);
    // The model is first held to answers written by hand, so a mistake in it cannot become the
    // standard for the check.
    EXPECT_EQ(model.names, c.warned);
    // The model has just made lookups on the same stack, so only the difference from here on
    // belongs to the check.
    const int if_before = net_.faults.Count("GetIfEntry2");
    const int ip_before = net_.faults.Count("GetIpInterfaceEntry");
    LogCapture log;
    pitfallWeakHostSend(net_.env, c.family, c.hosts, net_.tunnel);
    std::set<std::string> warned;
    for (const std::string& line : log.Lines()) {
      const size_t open = line.find('"');
      warned.insert(line.substr(open + 1, line.find('"', open + 1) - open - 1));
    }
    EXPECT_EQ(warned, model.names);
    // The set hides repeats, so the line count is what catches a second warning for one interface.
    EXPECT_EQ(log.Lines().size(), model.names.size());
    EXPECT_EQ(net_.faults.Count("GetIfEntry2") - if_before, model.interface_queries);
    EXPECT_EQ(net_.faults.Count("GetIpInterfaceEntry") - ip_before, model.ip_interface_queries);
  }
}

TEST(Pitfalls, ChecksOnTasksAreJoinedByTheirOwner) {
  SimNetwork net;
  LogCapture log;
  net.services.AddService("dnscache", "DNS Client", 4);
  conf::Config config;
  {
    // The checks may still be running when these calls return. Leaving the block destroys the
    // object, which waits for them, so the log is complete when it is read below.
    PitfallChecks checks(net.env);
    checks.evaluateStaticPitfalls();
    checks.evaluateDynamicPitfalls(kAfInet, config, net.tunnel);
  }
  EXPECT_EQ(log.Count("(dnscache) service is disabled"), 1);
}

}  // namespace
}  // namespace orvel::tunnel
