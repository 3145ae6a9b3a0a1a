// What the installed filters let through, asked of the simulated engine's
// classification: the resulting policy, case by case.
#include <gtest/gtest.h>

#include "platform/net/wfp_keys.h"
#include "tunnel/firewall/tests/firewall_test_support.h"

namespace orvel::firewall {
namespace {

using platform::sim::SimWfp;
using platform::sim::WfpConnection;
using platform::sim::WfpDirection;

// Asks the simulated engine for verdicts on single connection attempts and so tests the policy as
// a whole, not filter by filter. An attempt starts as a browser on the physical interface; chained
// setters change what a case is about, and Evaluate on the fixture's sim_ returns the action and
// the name of the deciding filter. EnableFirewall has to run first, in SetUp for the table of
// cases and in the test itself elsewhere, since the verdicts depend on the filters it installs.
constexpr uint64_t kTunnel = 0x0123456789ABCDEF;
constexpr uint64_t kPhysical = 0x0006000000000001;

// A connection attempt, written the way one reads it.
struct attempt {
  WfpConnection c;

  // These defaults match neither the service's filters nor the tunnel's, so a case that fits no
  // other permit falls through to the block at weight 0.
  attempt() {
    c.localInterfaceLuid = kPhysical;
    c.appId = SimWfp::AppIdOf(u"C:\\Program Files\\Browser\\browser.exe");
  }
  attempt& inbound() {
    c.direction = WfpDirection::kInbound;
    return *this;
  }
  // The tunnel service itself: its executable and its service SID.
  attempt& service() {
    // The service filters carry two conditions, app id and user id, and both must hold. Setting
    // just the app id gives the blocked case below.
    c.appId = SimWfp::AppIdOf(u"C:\\Program Files\\Orvel\\Orvel_wireguard.exe");
    c.tokenHoldsServiceSid = true;
    return *this;
  }
  // The service's executable started outside the service (no service SID).
  attempt& serviceExecutableOnly() {
    c.appId = SimWfp::AppIdOf(u"C:\\Program Files\\Orvel\\Orvel_wireguard.exe");
    return *this;
  }
  attempt& onTunnel() {
    c.localInterfaceLuid = kTunnel;
    return *this;
  }
  attempt& loopback() {
    // The loopback permit looks at the flag, not at the interface. The LUID is changed too, so
    // that it is neither the physical nor the tunnel one; a later onTunnel() would overwrite it.
    c.loopback = true;
    c.localInterfaceLuid = 1;
    return *this;
  }
  attempt& udp() { return protocol(17); }
  attempt& tcp() { return protocol(6); }
  attempt& protocol(uint8_t p) {
    c.protocol = p;
    return *this;
  }
  attempt& icmpV6(uint16_t type, uint16_t code = 0) {
    c.protocol = 58;
    c.icmpType = type;
    c.icmpCode = code;
    return *this;
  }
  attempt& local(const std::string& address, uint16_t port = 0) {
    // addressBytes also sets the family, 2 for IPv4 and 23 for IPv6. local() and remote() write
    // the same field, so the later call wins and both addresses of an attempt must be of one
    // family.
    c.localAddress = addressBytes(address, &c.family);
    c.localPort = port;
    return *this;
  }
  attempt& remote(const std::string& address, uint16_t port = 0) {
    c.remoteAddress = addressBytes(address, &c.family);
    c.remotePort = port;
    return *this;
  }
};

struct policyCase {
  const char* what;
  // Held by value: the setters return a reference to a temporary, which is copied here before the
  // full expression ends.
  attempt connection;
  uint32_t expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const policyCase& c, std::ostream* os) { *os << c.what; }

class RestrictedPolicyTest : public FirewallTest, public ::testing::WithParamInterface<policyCase> {
 protected:
  void SetUp() override {
    // The base has to run first, as it points the firewall at sim_. If the assertion after it
    // fails, GoogleTest skips the test body, so no case is judged against a policy that was not
    // installed.
    FirewallTest::SetUp();
    ASSERT_TRUE(EnableFirewall(kTunnel, false, {dns("10.64.0.1"), dns("fd00::53")}).ok());
  }
};

TEST_P(RestrictedPolicyTest, Decides) {
  const policyCase& p = GetParam();
  platform::sim::WfpVerdict verdict = sim_.Evaluate(p.connection.c);
  EXPECT_EQ(verdict.action, p.expected) << "decided by \"" << verdict.filterName << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictedPolicyTest,
    ::testing::Values(
        // The tunnel service's own traffic passes anywhere, DNS included.
        policyCase{
            "ServiceOutboundOnPhysical",
            attempt().service().udp().local("192.168.1.10", 51820).remote("203.0.113.5", 51820),
            kPermit},
        policyCase{"ServiceInboundIPv6OnPhysical",
                   attempt()
                       .service()
                       .inbound()
                       .udp()
                       .local("2001:db8::10", 51820)
                       .remote("2001:db8::5", 51820),
                   kPermit},
        policyCase{"ServiceDnsToAnyServer",
                   attempt().service().udp().local("192.168.1.10", 50000).remote("1.1.1.1", 53),
                   kPermit},
        policyCase{"ServiceExecutableWithoutServiceSidIsBlocked",
                   attempt()
                       .serviceExecutableOnly()
                       .udp()
                       .local("192.168.1.10", 50000)
                       .remote("203.0.113.5", 51820),
                   kBlock},
        // DNS only to the configured servers, on every interface.
        policyCase{"DnsUdpToConfiguredServer",
                   attempt().udp().local("192.168.1.10", 50000).remote("10.64.0.1", 53), kPermit},
        policyCase{"DnsTcpToConfiguredServerInbound",
                   attempt().inbound().tcp().local("192.168.1.10", 50000).remote("10.64.0.1", 53),
                   kPermit},
        policyCase{"DnsToConfiguredIPv6Server",
                   attempt().udp().local("2001:db8::10", 50000).remote("fd00::53", 53), kPermit},
        policyCase{"DnsToOtherServerOnTunnel",
                   attempt().onTunnel().udp().local("10.64.0.2", 50000).remote("1.1.1.1", 53),
                   kBlock},
        policyCase{"DnsToOtherIPv6ServerOnTunnel",
                   attempt().onTunnel().tcp().local("fd00::2", 50000).remote("2001:db8::53", 53),
                   kBlock},
        policyCase{"DnsToLocalResolver",
                   attempt().loopback().udp().local("127.0.0.1", 50000).remote("127.0.0.1", 53),
                   kBlock},
        // Loopback and the tunnel adapter pass.
        policyCase{"LoopbackTcp",
                   attempt().loopback().tcp().local("127.0.0.1", 50000).remote("127.0.0.1", 8080),
                   kPermit},
        policyCase{"LoopbackIPv6Inbound",
                   attempt().loopback().inbound().tcp().local("::1", 8080).remote("::1", 50000),
                   kPermit},
        policyCase{
            "TunnelTcp",
            attempt().onTunnel().tcp().local("10.64.0.2", 50000).remote("93.184.216.34", 443),
            kPermit},
        policyCase{
            "TunnelIPv6Inbound",
            attempt().onTunnel().inbound().tcp().local("fd00::2", 22).remote("fd00::9", 50000),
            kPermit},
        policyCase{"TunnelDnsOverOtherPort",
                   attempt().onTunnel().udp().local("10.64.0.2", 50000).remote("1.1.1.1", 5353),
                   kPermit},
        // DHCPv4: broadcast requests out, answers in from anyone.
        policyCase{"DhcpV4RequestToBroadcast",
                   attempt().udp().local("0.0.0.0", 68).remote("255.255.255.255", 67), kPermit},
        policyCase{"DhcpV4RequestToUnicastServer",
                   attempt().udp().local("192.168.1.10", 68).remote("192.168.1.1", 67), kBlock},
        policyCase{"DhcpV4ResponseFromServer",
                   attempt().inbound().udp().local("192.168.1.10", 68).remote("192.168.1.1", 67),
                   kPermit},
        // DHCPv6: link-local client to either multicast group.
        policyCase{"DhcpV6RequestToRelayGroup",
                   attempt().udp().local("fe80::1234", 546).remote("ff02::1:2", 547), kPermit},
        policyCase{"DhcpV6RequestToServerGroup",
                   attempt().udp().local("fe80::1234", 546).remote("ff05::1:3", 547), kPermit},
        policyCase{"DhcpV6RequestFromGlobalAddress",
                   attempt().udp().local("2001:db8::10", 546).remote("ff02::1:2", 547), kBlock},
        policyCase{"DhcpV6ResponseFromLinkLocal",
                   attempt().inbound().udp().local("fe80::1234", 546).remote("fe80::1", 547),
                   kPermit},
        // Neighbour discovery.
        policyCase{"RouterSolicitationToAllRouters",
                   attempt().icmpV6(133).local("fe80::1234").remote("ff02::2"), kPermit},
        policyCase{"RouterSolicitationElsewhere",
                   attempt().icmpV6(133).local("fe80::1234").remote("ff02::1"), kBlock},
        policyCase{"RouterAdvertisementFromLinkLocal",
                   attempt().inbound().icmpV6(134).local("fe80::1234").remote("fe80::1"), kPermit},
        policyCase{"RouterAdvertisementFromGlobal",
                   attempt().inbound().icmpV6(134).local("fe80::1234").remote("2001:db8::1"),
                   kBlock},
        policyCase{"NeighbourSolicitationOut",
                   attempt().icmpV6(135).local("2001:db8::10").remote("ff02::1:ff00:1"), kPermit},
        policyCase{"NeighbourAdvertisementIn",
                   attempt().inbound().icmpV6(136).local("2001:db8::10").remote("2001:db8::1"),
                   kPermit},
        policyCase{"RedirectFromGlobal",
                   attempt().inbound().icmpV6(137).local("fe80::1234").remote("2001:db8::1"),
                   kBlock},
        policyCase{"NdpWithNonZeroCode",
                   attempt().icmpV6(135, 1).local("fe80::1234").remote("fe80::1"), kBlock},
        // Everything else.
        policyCase{"WebOnPhysical",
                   attempt().tcp().local("192.168.1.10", 50000).remote("93.184.216.34", 443),
                   kBlock},
        policyCase{"PingV6OnPhysical",
                   attempt().icmpV6(128).local("2001:db8::10").remote("2001:db8::1"), kBlock},
        policyCase{
            "InboundIPv4OnPhysical",
            attempt().inbound().tcp().local("192.168.1.10", 22).remote("198.51.100.7", 50000),
            kBlock}),
    [](const auto& info) { return std::string(info.param.what); });

// An empty list adds no DNS filters, neither block nor allow, so port 53 is treated like any other
// port.
TEST_F(FirewallTest, WithoutDnsServersDnsFollowsTheOtherRules) {
  ASSERT_TRUE(EnableFirewall(kTunnel, false, {}).ok());
  // RestrictedPolicyTest blocks this same attempt at weight 14; here the tunnel permit at 12 is
  // the highest match.
  EXPECT_EQ(
      sim_.Evaluate(attempt().onTunnel().udp().local("10.64.0.2", 50000).remote("1.1.1.1", 53).c)
          .action,
      kPermit);
  EXPECT_EQ(
      sim_.Evaluate(attempt().loopback().udp().local("127.0.0.1", 50000).remote("127.0.0.1", 53).c)
          .action,
      kPermit);
  EXPECT_EQ(
      sim_.Evaluate(attempt().udp().local("192.168.1.10", 50000).remote("1.1.1.1", 53).c).action,
      kBlock);
}

// Only the four service filters are installed in this mode, and the server list has no effect.
// None of the attempts in the loop is the service's, so no filter matches and the engine's default
// lets them through.
TEST_F(FirewallTest, UnrestrictedBlocksNothing) {
  ASSERT_TRUE(EnableFirewall(kTunnel, true, {dns("10.64.0.1")}).ok());
  for (const attempt& a : {
           attempt().tcp().local("192.168.1.10", 50000).remote("93.184.216.34", 443),
           attempt().udp().local("192.168.1.10", 50000).remote("1.1.1.1", 53),
           attempt().inbound().tcp().local("2001:db8::10", 22).remote("2001:db8::7", 50000),
           attempt().udp().local("192.168.1.10", 68).remote("192.168.1.1", 67),
       }) {
    platform::sim::WfpVerdict verdict = sim_.Evaluate(a.c);
    EXPECT_EQ(verdict.action, kPermit);
    EXPECT_EQ(verdict.filterName, "");
  }
  // A permit alone would also be the answer with nothing installed; the name shows that the
  // service filters are in place.
  EXPECT_EQ(sim_.Evaluate(attempt().service().tcp().local("192.168.1.10", 1).remote("1.1.1.1", 2).c)
                .filterName,
            "Permit unrestricted outbound traffic for WireGuard service (IPv4)");
}

// Another product's sublayer of lower weight that blocks everything: only
// the service's permits, which clear the action right, hold against it.
TEST_F(FirewallTest, ServicePermitsHoldAgainstLowerSublayers) {
  ASSERT_TRUE(EnableFirewall(kTunnel, false, {}).ok());
  // Flag 1 makes the session dynamic, so closing its handle removes the sublayer and the filters
  // added through it. The last check depends on that.
  auto other = sim_.EngineOpen(std::nullopt, platform::kRpcCAuthnWinnt,
                               platform::WfpSession{{}, {u"other", u""}, 1, 0});
  ASSERT_TRUE(other.ok());
  platform::WfpSublayer sublayer;
  sublayer.subLayerKey = platform::WfpGuid{0xABCDEF, 1, 2, {}};
  // The firewall's own sublayer has weight 0xFFFF, so it is evaluated before this one.
  sublayer.weight = 0x100;
  ASSERT_TRUE(sim_.SubLayerAdd(*other, sublayer).ok());
  for (const auto& layer :
       {platform::kLayerAleAuthConnectV4, platform::kLayerAleAuthRecvAcceptV4}) {
    // No conditions are set, so the filter matches every connection at its layer. The IPv4 layers
    // are enough, as both attempts below use IPv4.
    platform::WfpFilter block;
    block.displayData.name = u"Other block";
    block.layerKey = layer;
    block.subLayerKey = sublayer.subLayerKey;
    block.action.type = kBlock;
    ASSERT_TRUE(sim_.FilterAdd(*other, block).ok());
  }

  // The service permits carry flag 8, clear action right, which makes the permit final: the block
  // in the later sublayer can't override it.
  auto own = attempt().service().tcp().local("192.168.1.10", 50000).remote("203.0.113.5", 443);
  EXPECT_EQ(sim_.Evaluate(own.c).action, kPermit);
  // The tunnel permit has flags 0 and so leaves the action right in place. Each sublayer gives its
  // own result, and the block from the lower one overrides the earlier permit.
  auto tunnel = attempt().onTunnel().tcp().local("10.64.0.2", 50000).remote("203.0.113.5", 443);
  platform::sim::WfpVerdict verdict = sim_.Evaluate(tunnel.c);
  EXPECT_EQ(verdict.action, kBlock);
  EXPECT_EQ(verdict.filterName, "Other block");
  ASSERT_TRUE(sim_.EngineClose(*other).ok());
  EXPECT_EQ(sim_.Evaluate(tunnel.c).action, kPermit);
}

TEST_F(FirewallTest, DisabledFirewallBlocksNothing) {
  // The attempt below is the one in WebOnPhysical, which the restricted policy blocks, so its
  // permit shows that the blocking filters are gone.
  ASSERT_TRUE(EnableFirewall(kTunnel, false, {dns("10.64.0.1")}).ok());
  DisableFirewall();
  EXPECT_EQ(
      sim_.Evaluate(attempt().tcp().local("192.168.1.10", 50000).remote("93.184.216.34", 443).c)
          .action,
      kPermit);
}

}  // namespace
}  // namespace orvel::firewall
