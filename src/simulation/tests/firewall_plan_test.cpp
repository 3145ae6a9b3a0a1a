// The plan `tunnelconf firewall` prints: the restriction decision and the
// filters in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conf/parser.h"
#include "simulation/firewall_plan.h"

namespace orvel::simulation {
namespace {

using firewall::DecideFirewallMode;
using firewall::firewallMode;
using ::testing::HasSubstr;

// Builds the text of a wg-quick file that varies only in what the firewall decision depends on.
// The key list has two entries, so peers must stay between 0 and 2. An empty dns leaves the DNS
// line out altogether.
std::string configText(const std::string& allowedIPs, int peers, bool tableOff,
                       const std::string& dns = "10.64.0.1, fd00::53") {
  std::string text =
      "[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
      "Address = 10.0.0.2/24\n";
  if (!dns.empty()) text += "DNS = " + dns + "\n";
  if (tableOff) text += "Table = off\n";
  const char* keys[] = {"xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=",
                        "TrMvSoP4jYQlY6RIzBgbssQqY3vxI2Pi+y71lOWWXX0="};
  // The peers differ only in their public key. They share AllowedIPs and endpoint, so a case with
  // two peers changes nothing but the count.
  for (int i = 0; i < peers; ++i) {
    text += std::string("\n[Peer]\nPublicKey = ") + keys[i] + "\nAllowedIPs = " + allowedIPs +
            "\nEndpoint = 192.0.2.1:51820\n";
  }
  return text;
}

// A text that does not parse is recorded as a failure but does not end the test: the caller goes
// on with an empty configuration.
conf::Config parse(const std::string& text) {
  auto config = conf::FromWgQuick(text, "wg0");
  EXPECT_TRUE(config.ok()) << config.error().Message();
  return config.ok() ? *config : conf::Config{};
}

// One row of the decision table. The field what also becomes the test's name, so it must be unique
// and hold only letters, digits and underscores. The field reason need only occur somewhere in the
// mode's reason.
struct modeCase {
  const char* what;
  std::string allowedIPs;
  int peers;
  bool tableOff;
  bool restrict;
  const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const modeCase& c, std::ostream* os) { *os << c.what; }

class FirewallModeTest : public ::testing::TestWithParam<modeCase> {};

TEST_P(FirewallModeTest, Decides) {
  const modeCase& c = GetParam();
  firewallMode mode = DecideFirewallMode(parse(configText(c.allowedIPs, c.peers, c.tableOff)));
  EXPECT_EQ(mode.restrictTraffic, c.restrict);
  EXPECT_THAT(mode.reason, HasSubstr(c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    Configs, FirewallModeTest,
    ::testing::Values(
        modeCase{"OnePeerIPv4Default", "0.0.0.0/0", 1, false, true, "default route 0.0.0.0/0"},
        modeCase{"OnePeerIPv6Default", "10.0.0.0/8, ::/0", 1, false, true, "default route ::/0"},
        modeCase{"HostBitsAreNotADefaultRoute", "10.0.0.0/0", 1, false, false, "no default route"},
        modeCase{"NoDefaultRoute", "10.0.0.0/8", 1, false, false, "no default route"},
        modeCase{"TwoPeers", "0.0.0.0/0", 2, false, false, "2 peers"},
        modeCase{"NoPeer", "0.0.0.0/0", 0, false, false, "0 peers"},
        modeCase{"TableOff", "0.0.0.0/0", 1, true, false, "Table = off"}),
    [](const auto& info) { return std::string(info.param.what); });

// The expected pieces are checked as separate substrings, so the filters between them may change
// their wording freely; the total, the first number and the last number still pin the length of
// the list.
TEST(FirewallPlanTest, RestrictedPlanListsEveryFilterInOrder) {
  auto plan = DescribeFirewallPlan(parse(configText("0.0.0.0/0", 1, false)), 0x42);
  ASSERT_TRUE(plan.ok()) << plan.error().Message();
  EXPECT_THAT(*plan, HasSubstr("Tunnel \"wg0\" restricts traffic: one peer, Table not off, and "
                               "the default route 0.0.0.0/0 in its AllowedIPs.\n"
                               "DNS is confined to: 10.64.0.1, fd00::53\n"));
  // Numbers are padded to two columns, hence the space before 1 and none before 35.
  EXPECT_THAT(*plan, HasSubstr("Filters, in the order they are added (35):\n"
                               " 1. Permit unrestricted outbound traffic for WireGuard service "
                               "(IPv4)\n    layer ALE_AUTH_CONNECT_V4 (outbound IPv4), weight 15, "
                               "permit, flags 0x8\n"));
  // The remote address appears twice because the filtering platform joins conditions on the same
  // field with OR and those on different fields with AND: either multicast address matches, but
  // only together with UDP and both ports.
  EXPECT_THAT(*plan, HasSubstr("Permit outbound DHCP request (IPv6)\n"
                               "    layer ALE_AUTH_CONNECT_V6 (outbound IPv6), weight 12, "
                               "permit\n"
                               "    IP_PROTOCOL = 17 (UDP)\n"
                               "    IP_REMOTE_ADDRESS = ff02::1:2\n"
                               "    IP_REMOTE_ADDRESS = ff05::1:3\n"
                               "    IP_REMOTE_PORT = 547\n"
                               "    IP_LOCAL_ADDRESS = fe80::/10\n"
                               "    IP_LOCAL_PORT = 546\n"));
  // UDP and TCP are alternatives in the same way, so one filter covers both kinds of query to
  // 10.64.0.1.
  EXPECT_THAT(*plan, HasSubstr("Allow DNS outbound (IPv4)\n"
                               "    layer ALE_AUTH_CONNECT_V4 (outbound IPv4), weight 15, permit\n"
                               "    IP_REMOTE_PORT = 53\n"
                               "    IP_PROTOCOL = 17 (UDP)\n"
                               "    IP_PROTOCOL = 6 (TCP)\n"
                               "    IP_REMOTE_ADDRESS = 10.64.0.1\n"));
  EXPECT_THAT(*plan, HasSubstr("Permit NDP type 134\n"
                               "    layer ALE_AUTH_RECV_ACCEPT_V6 (inbound IPv6), weight 12, "
                               "permit\n"
                               "    IP_PROTOCOL = 58 (ICMPv6)\n"
                               "    ICMP_TYPE = 134\n"
                               "    ICMP_CODE = 0\n"));
  // Weight 0 puts the block below the permits of weight 12 and 15, so it decides only what none of
  // them matched.
  EXPECT_THAT(*plan, HasSubstr("35. Block all inbound (IPv6)\n"
                               "    layer ALE_AUTH_RECV_ACCEPT_V6 (inbound IPv6), weight 0, block\n"
                               "    (no conditions: matches everything)\n"));
  // The LUID handed to DescribeFirewallPlan comes back in hexadecimal in the interface condition.
  EXPECT_THAT(*plan, HasSubstr("IP_LOCAL_INTERFACE = 0x42 (the tunnel adapter's LUID)"));
}

// Same peer and default route as the restricted plan; Table = off alone brings the list from 35
// filters down to 4.
TEST(FirewallPlanTest, UnrestrictedPlanHasOnlyTheServiceFilters) {
  auto plan = DescribeFirewallPlan(parse(configText("0.0.0.0/0", 1, true)), 0x42);
  ASSERT_TRUE(plan.ok());
  EXPECT_THAT(*plan, HasSubstr("Tunnel \"wg0\" does not restrict traffic: Table = off.\n"));
  EXPECT_THAT(*plan, HasSubstr("Filters, in the order they are added (4):\n"));
  // The configuration still has a DNS line, but without restriction neither a confinement line nor
  // a DNS filter may appear in the plan.
  EXPECT_THAT(*plan, ::testing::Not(HasSubstr("DNS")));
}

}  // namespace
}  // namespace orvel::simulation
