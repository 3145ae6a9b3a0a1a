/*
 * Applies parsed configurations to a simulated network, one address family per call, and reads the
 * resulting rows, routes, addresses and DNS settings back from the stack. Each network starts
 * fresh with its own tunnel adapter, clock and fault injector, which fails system calls by name
 * and counts them. The first tests cover what a successful call writes, the later ones conflicts,
 * failed steps, retries at boot and the registry path for DNS. Where a step wraps an error, both
 * the prefix of its message and the Windows code underneath are checked.
 */
#include "tunnel/configure_interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/windows_errors.h"
#include "simulation/network_fixture.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::tunnel {
namespace {

using platform::kAfInet;
using platform::kAfInet6;
using simulation::AddressTexts;
using simulation::LogCapture;
using simulation::ParseConfig;
using simulation::RouteTexts;
using simulation::SimNetwork;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Ends inside its section, so lines appended by a test still belong to [Interface] until a peer
// text follows. kPeer and kPeer2 work the same way and differ in key, which makes them two
// separate peers.
const std::string kInterface =
    "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n";
const std::string kPeer = "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n";
const std::string kPeer2 = "[Peer]\nPublicKey = AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=\n";

// One address, one DNS server and one default route in each family, plus a search domain. The
// retry test depends on there being just one of each for IPv4.
const std::string kFullTunnel = kInterface +
                                "Address = 10.64.0.2/32, fd00:64::2/128\n"
                                "DNS = 10.64.0.1, fd00:64::1, corp.example\n" +
                                kPeer + "AllowedIPs = 0.0.0.0/0, ::/0\n";

// Runs both families on the same adapter, so the checks after the loop also show that configuring
// IPv6 leaves the IPv4 routes, addresses and servers in place.
TEST(ConfigureInterface, DefaultRoutesGoOnLinkWithMetricZeroAndAutomaticMetricOff) {
  SimNetwork net;
  const conf::Config config = ParseConfig(kFullTunnel);
  for (uint16_t family : {kAfInet, kAfInet6}) {
    SCOPED_TRACE(family);
    ASSERT_TRUE(configureInterface(net.env, family, config, net.tunnel).ok());
    const auto row = net.stack.IpInterface(net.tunnel, family);
    EXPECT_FALSE(row->use_automatic_metric);
    // With the automatic metric off and both route and interface metric 0, no other default route
    // can have a lower sum than the tunnel's.
    EXPECT_EQ(row->metric, 0u);
    EXPECT_EQ(row->router_discovery_behavior, 0u);
    EXPECT_EQ(row->dad_transmits, 0u);
    EXPECT_FALSE(row->managed_address_configuration_supported);
    EXPECT_FALSE(row->other_stateful_configuration_supported);
    // No MTU in the configuration: left as it was (the MTU monitor's).
    EXPECT_EQ(row->nl_mtu, 1420u);
    // Everything else written back as read.
    EXPECT_EQ(row->base_reachable_time, 30000u);
    EXPECT_TRUE(row->use_neighbor_unreachability_detection);
  }
  EXPECT_THAT(RouteTexts(net.stack, net.tunnel, kAfInet),
              ElementsAre("0.0.0.0/0 via 0.0.0.0 metric 0"));
  EXPECT_THAT(RouteTexts(net.stack, net.tunnel, kAfInet6), ElementsAre("::/0 via :: metric 0"));
  EXPECT_THAT(AddressTexts(net.stack, net.tunnel, kAfInet), ElementsAre("10.64.0.2/32"));
  EXPECT_THAT(AddressTexts(net.stack, net.tunnel, kAfInet6), ElementsAre("fd00:64::2/128"));
  for (const platform::UnicastAddressRow& a : net.stack.Addresses(net.tunnel, kAfInet)) {
    EXPECT_EQ(a.valid_lifetime, platform::kInfiniteLifetime);
    EXPECT_EQ(a.preferred_lifetime, platform::kInfiniteLifetime);
    EXPECT_EQ(a.dad_state, platform::kDadStatePreferred);
  }
  EXPECT_THAT(net.stack.Dns(net.tunnel, kAfInet)->servers, ElementsAre("10.64.0.1"));
  EXPECT_THAT(net.stack.Dns(net.tunnel, kAfInet6)->servers, ElementsAre("fd00:64::1"));
  EXPECT_THAT(net.stack.Dns(net.tunnel, kAfInet6)->search, ElementsAre("corp.example"));
}

TEST(ConfigureInterface, TableOffAddsNoRoutesButStillSetsMetricAndMtu) {
  SimNetwork net;
  conf::Config config = ParseConfig(kFullTunnel + "");
  config.Interface.TableOff = true;
  config.Interface.MTU = 1380;
  // A route someone else put on the adapter is not ours to flush here.
  platform::RouteRow foreign = net.stack.InitializeIpForwardEntry();
  foreign.interface_luid = net.tunnel;
  foreign.destination.prefix = platform::sim::Ipv4Address(192, 0, 2, 0);
  foreign.destination.prefix_length = 24;
  foreign.next_hop.family = kAfInet;
  foreign.metric = 0;
  ASSERT_TRUE(net.stack.AddRoute(foreign).ok());

  for (uint16_t family : {kAfInet, kAfInet6}) {
    ASSERT_TRUE(configureInterface(net.env, family, config, net.tunnel).ok());
    const auto row = net.stack.IpInterface(net.tunnel, family);
    EXPECT_FALSE(row->use_automatic_metric);
    EXPECT_EQ(row->metric, 0u);
    EXPECT_EQ(row->nl_mtu, 1380u);
  }
  EXPECT_THAT(RouteTexts(net.stack, net.tunnel, kAfInet),
              ElementsAre("192.0.2.0/24 via 0.0.0.0 metric 0"));
  EXPECT_THAT(RouteTexts(net.stack, net.tunnel, kAfInet6), IsEmpty());
  // The route table is not even read, so nothing on the adapter could have been compared or
  // flushed.
  EXPECT_EQ(net.faults.Count("GetIpForwardTable2"), 0);
}

TEST(ConfigureInterface, EqualRoutesAreInstalledOnceAndOldOnesReplaced) {
  SimNetwork net;
  const conf::Config config =
      ParseConfig(kInterface + "Address = 10.0.0.9/8\n" + kPeer + "AllowedIPs = 10.0.0.0/8\n" +
                  kPeer2 + "AllowedIPs = 10.1.2.3/8, 192.168.7.7/24\n");
  // On the adapter but in no peer's allowed IPs, so it must be gone afterwards; in the TableOff
  // test such a route stays.
  platform::RouteRow stale = net.stack.InitializeIpForwardEntry();
  stale.interface_luid = net.tunnel;
  stale.destination.prefix = platform::sim::Ipv4Address(172, 16, 0, 0);
  stale.destination.prefix_length = 12;
  stale.next_hop.family = kAfInet;
  ASSERT_TRUE(net.stack.AddRoute(stale).ok());
  ASSERT_TRUE(configureInterface(net.env, kAfInet, config, net.tunnel).ok());
  EXPECT_THAT(
      RouteTexts(net.stack, net.tunnel, kAfInet),
      ElementsAre("10.0.0.0/8 via 0.0.0.0 metric 0", "192.168.7.0/24 via 0.0.0.0 metric 0"));
  // No default route: Windows keeps choosing the metric.
  EXPECT_TRUE(net.stack.IpInterface(net.tunnel, kAfInet)->use_automatic_metric);

  // Configuring again gives the same routes, not duplicates.
  ASSERT_TRUE(configureInterface(net.env, kAfInet, config, net.tunnel).ok());
  EXPECT_EQ(RouteTexts(net.stack, net.tunnel, kAfInet).size(), 2u);
}

// Configures IPv6 from a file that has only IPv4 addresses and routes. The row must still get its
// router discovery and duplicate detection values, and the old server fd00::53 must give way to an
// empty list.
TEST(ConfigureInterface, OtherFamilyOnlyStillWritesTheRowAndClearsDns) {
  SimNetwork net;
  conf::Config config = ParseConfig(kInterface +
                                    "Address = 10.64.0.2/32\nDNS = 10.64.0.1, corp.example\n"
                                    "MTU = 1400\n" +
                                    kPeer + "AllowedIPs = 10.0.0.0/8\n");
  // Left over from an earlier tunnel.
  ASSERT_TRUE(winipcfg::SetDNS(net.stack, {}, net.tunnel, kAfInet6,
                               {*conf::IPAddress::Parse("fd00::53")}, {})
                  .ok());
  ASSERT_TRUE(configureInterface(net.env, kAfInet6, config, net.tunnel).ok());
  EXPECT_THAT(RouteTexts(net.stack, net.tunnel, kAfInet6), IsEmpty());
  EXPECT_THAT(AddressTexts(net.stack, net.tunnel, kAfInet6), IsEmpty());
  const auto row = net.stack.IpInterface(net.tunnel, kAfInet6);
  // The file's MTU of 1400 is not expected here: the IPv6 row keeps the 1420 it had.
  EXPECT_EQ(row->nl_mtu, 1420u);
  EXPECT_EQ(row->dad_transmits, 0u);
  EXPECT_EQ(row->router_discovery_behavior, 0u);
  EXPECT_THAT(net.stack.Dns(net.tunnel, kAfInet6)->servers, IsEmpty());
  // Search domains belong to no family, so they are set even where no server is.
  EXPECT_THAT(net.stack.Dns(net.tunnel, kAfInet6)->search, ElementsAre("corp.example"));
}

// The two entries differ in prefix length, /24 on the old adapter and /32 for the tunnel, yet they
// conflict because the address is the same. The old adapter being down is what permits the
// removal; the next test has the same address on an interface that is up.
TEST(ConfigureInterface, StaleAddressOnDisconnectedAdapterIsRemovedAndTheSetRetried) {
  SimNetwork net;
  LogCapture log;
  const uint64_t old = net.stack.AddInterface("Old VPN", 1400, platform::sim::kIfOperStatusDown);
  ASSERT_TRUE(net.stack.AddIpInterface(old, kAfInet).ok());
  ASSERT_TRUE(net.stack.AddAddress(old, platform::sim::Ipv4Address(10, 64, 0, 2), 24).ok());
  const conf::Config config = ParseConfig(kFullTunnel);
  ASSERT_TRUE(configureInterface(net.env, kAfInet, config, net.tunnel).ok());
  EXPECT_THAT(AddressTexts(net.stack, old, kAfInet), IsEmpty());
  EXPECT_THAT(AddressTexts(net.stack, net.tunnel, kAfInet), ElementsAre("10.64.0.2/32"));
  EXPECT_EQ(log.Count("Cleaning up stale address 10.64.0.2/24 from interface \u2018Old VPN\u2019"),
            1);
}

TEST(ConfigureInterface, AddressBoundToAConnectedAdapterStaysAndFails) {
  SimNetwork net;
  LogCapture log;
  const uint64_t lan = net.stack.AddPhysicalInterface("LAN", 1500, 10, 0);
  ASSERT_TRUE(net.stack.AddAddress(lan, platform::sim::Ipv4Address(10, 64, 0, 2), 24).ok());
  const conf::Config config = ParseConfig(kFullTunnel);
  Status s = configureInterface(net.env, kAfInet, config, net.tunnel);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Message().rfind("unable to set ips: ", 0), 0u) << s.error().Message();
  EXPECT_EQ(FindWindowsCode(s.error()), platform::kErrorObjectAlreadyExists);
  EXPECT_THAT(AddressTexts(net.stack, lan, kAfInet), ElementsAre("10.64.0.2/24"));
  EXPECT_EQ(log.Count("Cleaning up"), 0);
  // The routes of this attempt stay.
  EXPECT_EQ(RouteTexts(net.stack, net.tunnel, kAfInet).size(), 1u);
}

// Two different calls are listed for routes and for DNS, since either can fail the step.
// configureInterface runs on the test's own thread with a manual clock that nobody advances, so a
// failure here must return without waiting for a retry.
TEST(ConfigureInterface, FailuresNameTheStepThatFailed) {
  struct Case {
    const char* call;
    std::string message;  // empty: the plain Windows error
  };
  const Case cases[] = {
      {"CreateIpForwardEntry2", "unable to set routes: "},
      {"GetIpForwardTable2", "unable to set routes: "},
      {"CreateUnicastIpAddressEntry", "unable to set ips: "},
      {"GetIpInterfaceEntry", ""},
      {"SetIpInterfaceEntry", "unable to set metric and MTU: "},
      {"SetInterfaceDnsSettings", "unable to set DNS: "},
      {"ConvertInterfaceLuidToGuid", "unable to set DNS: "},
  };
  const conf::Config config = ParseConfig(kFullTunnel);
  using platform::kErrorGenFailure;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    SimNetwork net;
    net.faults.FailEvery(c.call, kErrorGenFailure);
    Status s = configureInterface(net.env, kAfInet, config, net.tunnel);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(FindWindowsCode(s.error()), kErrorGenFailure);
    if (c.message.empty()) {
      EXPECT_EQ(s.error().WindowsCode(), kErrorGenFailure);
    } else {
      EXPECT_EQ(s.error().Message().rfind(c.message, 0), 0u) << s.error().Message();
    }
  }
}

// A case with three failures makes four attempts, sleeps three seconds and logs three retries. A
// retried call that never succeeds ends after sixteen attempts and fifteen seconds; away from boot
// the first failure is final.
TEST(ConfigureInterface, RetriesOnlyAtBootAndAtMostSixteenTimes) {
  struct Case {
    const char* call;
    bool at_boot;
    int not_found_calls;  // -1: every call
    bool succeeds;
    int attempts;
    std::string message;  // empty: the plain Windows error
  };
  const Case cases[] = {
      {"SetIpInterfaceEntry", false, -1, false, 1, "unable to set metric and MTU: "},
      {"SetIpInterfaceEntry", true, -1, false, 16, "unable to set metric and MTU: "},
      {"SetIpInterfaceEntry", true, 3, true, 4, ""},
      // Routes, addresses and DNS not found yet at boot: retried the same way.
      {"CreateIpForwardEntry2", true, 3, true, 4, ""},
      {"CreateIpForwardEntry2", true, -1, false, 16, "unable to set routes: "},
      {"CreateUnicastIpAddressEntry", true, 3, true, 4, ""},
      {"CreateUnicastIpAddressEntry", true, -1, false, 16, "unable to set ips: "},
      {"SetInterfaceDnsSettings", true, 3, true, 4, ""},
      {"SetInterfaceDnsSettings", false, -1, false, 1, "unable to set DNS: "},
      // The interface row's read is never retried, at boot neither.
      {"GetIpInterfaceEntry", true, -1, false, 1, ""},
  };
  const conf::Config config = ParseConfig(kFullTunnel);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "call " << c.call << ", at boot " << c.at_boot
                                      << ", not found " << c.not_found_calls);
    SimNetwork net;
    LogCapture log;
    net.at_boot = c.at_boot;
    if (c.not_found_calls < 0) {
      net.faults.FailEvery(c.call, platform::kErrorNotFound);
    } else {
      net.faults.FailNext(c.call, c.not_found_calls, platform::kErrorNotFound);
    }
    auto done = std::async(std::launch::async, [&] {
      return configureInterface(net.env, kAfInet, config, net.tunnel);
    });
    // Each retry waits one second of the manual clock; a hang fails the
    // case instead of the whole run.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (done.wait_for(1ms) != std::future_status::ready) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "configureInterface never returned";
      // The clock moves only once someone waits on it; moving it earlier would pass time that
      // belongs to no retry.
      if (net.clock.Waiters() > 0) net.clock.Advance(1s);
    }
    Status s = done.get();
    EXPECT_EQ(s.ok(), c.succeeds);
    if (!s.ok()) {
      EXPECT_EQ(FindWindowsCode(s.error()), platform::kErrorNotFound);
      if (c.message.empty()) {
        EXPECT_EQ(s.error().WindowsCode(), platform::kErrorNotFound);
      } else {
        EXPECT_EQ(s.error().Message().rfind(c.message, 0), 0u) << s.error().Message();
      }
    }
    // This counts calls, not attempts: the two agree because the configuration has one IPv4 route
    // and one IPv4 address, so an attempt makes the call at most once.
    EXPECT_EQ(net.faults.Count(c.call), c.attempts);
    EXPECT_EQ(net.clock.TotalSlept(), std::chrono::seconds(c.attempts - 1));
    // The text stops at the minutes because the seconds of the uptime grow with each retry.
    EXPECT_EQ(log.Count("Retrying interface configuration after failure because system just "
                        "booted (T+1h0m"),
              c.attempts - 1);
  }
}

// Without SetInterfaceDnsSettings the servers and search list are written as comma-separated
// values under the adapter's GUID, and the DNS client service is told that its parameters changed.
TEST(ConfigureInterface, DnsGoesToTheRegistryWhereTheSystemLacksTheCall) {
  SimNetwork net;
  net.stack.RemoveSetInterfaceDnsSettings();
  net.services.AddService("Dnscache", "DNS Client", 2);
  const auto guid = net.stack.ConvertInterfaceLuidToGuid(net.tunnel);
  platform::AdapterGuid as_adapter;
  as_adapter.bytes = guid->bytes;
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" +
                          GuidString(as_adapter);
  // The key has to exist beforehand: it is opened, not created, which the IPv6 call at the end
  // shows by failing.
  net.registry.CreateKey(platform::RegistryRoot::kLocalMachine, key);
  conf::Config config = ParseConfig(kFullTunnel);
  config.Interface.DNS.push_back(*conf::IPAddress::Parse("10.64.0.3"));
  config.Interface.DNSSearch.push_back("lab.example");

  ASSERT_TRUE(configureInterface(net.env, kAfInet, config, net.tunnel).ok());
  // A second registry encodes the expected text the same way as the first, so the raw data can be
  // compared without spelling out its encoding.
  platform::sim::MemoryRegistry probe;
  probe.SetString(platform::RegistryRoot::kLocalMachine, "k", "v", "10.64.0.1,10.64.0.3");
  // The IPv6 server fd00:64::1 is left out, since this call is for IPv4.
  EXPECT_EQ(net.registry.Value(platform::RegistryRoot::kLocalMachine, key, "NameServer")->data,
            probe.Value(platform::RegistryRoot::kLocalMachine, "k", "v")->data);
  probe.SetString(platform::RegistryRoot::kLocalMachine, "k", "v", "corp.example,lab.example");
  EXPECT_EQ(net.registry.Value(platform::RegistryRoot::kLocalMachine, key, "SearchList")->data,
            probe.Value(platform::RegistryRoot::kLocalMachine, "k", "v")->data);
  EXPECT_THAT(net.services.Controls("dnscache"), ElementsAre(platform::kServiceControlParamChange));
  EXPECT_EQ(net.services.OpenHandles(), 0);

  // The IPv6 key is missing.
  Status s = configureInterface(net.env, kAfInet6, config, net.tunnel);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Message().rfind("unable to set DNS: opening interface registry key: ", 0), 0u)
      << s.error().Message();
}

// Calls SetDNS directly, so there is no step prefix and the code is read from the error itself.
// Family 0 is neither IPv4 nor IPv6.
TEST(ConfigureInterface, UnknownFamilyIsRefusedForDns) {
  SimNetwork net;
  Status s = winipcfg::SetDNS(net.stack, {}, net.tunnel, 0, {}, {});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().WindowsCode(), platform::kErrorProtocolUnreachable);
}

}  // namespace
}  // namespace orvel::tunnel
