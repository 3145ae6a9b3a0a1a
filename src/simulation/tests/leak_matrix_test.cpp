/*
 * Checks which way a set of network probes would leave a machine under a given tunnel
 * configuration, and whether a filter lets them out. Configuration text is parsed, LeakMatrix
 * turns it into one row per probe, and the rows are compared as short strings or as the printed
 * table. The tests add probes of their own and a machine with two uplinks. The last test brings up
 * a simulated tunnel, reads the machine back while it runs, and requires the same table as the one
 * planned from the configuration alone.
 */
#include "simulation/leak_matrix.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "conf/parser.h"
#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"
#include "simulation/simulated_report.h"
#include "simulation/starting_network_text.h"

namespace orvel::simulation {
namespace {

// Uses EXPECT because the ASSERT macros need a void function. A text that doesn't parse is
// recorded as a failure and yields an empty Config, so the calling test runs on and may report
// follow-up failures.
conf::Config parse(const std::string& text) {
  auto config = conf::FromWgQuick(text, "wg0");
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().Message());
  return config.ok() ? *config : conf::Config{};
}

// Each of these lines ends in a newline, so they can be joined straight into a configuration text.
// The two peer keys differ, which keeps the peers distinct where a configuration has both.
const std::string kKeys = "PrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n";
const std::string kPeer1 = "PublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n";
const std::string kPeer2 = "PublicKey = AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=\n";

// "probe | interface | verdict | filter | LEAK?" for each row.
std::vector<std::string> texts(const std::vector<LeakRow>& rows) {
  // An empty filter name means no filter decided, and its separator stays: such a row ends in
  // "permit | " with a trailing blank, and a leaking one reads "permit |  | LEAK" with two blanks.
  // The adapter name in via is left out, so tests that care about it compare it separately.
  std::vector<std::string> out;
  for (const LeakRow& r : rows) {
    out.push_back(r.probe.description + " | " + r.interface + " | " +
                  (r.permitted ? "permit" : "block") + " | " + r.filter +
                  (r.leak ? " | LEAK" : ""));
  }
  return out;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct matrixCase {
  const char* name;
  std::string config;
  std::vector<std::string> rows;
};

class LeakMatrixTest : public ::testing::TestWithParam<matrixCase> {};

TEST_P(LeakMatrixTest, RowsAreAsExpected) {
  auto rows = LeakMatrix(parse(GetParam().config));
  // Stops before the dereference below, which needs a successful result.
  ASSERT_TRUE(rows.ok()) << rows.error().Message();
  // Whole lists are compared, so a missing, extra or reordered row fails as well as a changed
  // verdict.
  EXPECT_EQ(texts(*rows), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, LeakMatrixTest,
    ::testing::Values(
        // Everything goes to the one peer: the kill switch blocks what would
        // leave by the physical adapter, DNS included (also the local
        // resolver on 127.0.0.1, which users meet as a complaint).
        matrixCase{
            "full_tunnel_with_dns",
            "[Interface]\n" + kKeys + "Address = 10.0.0.2/24, fd00::2/64\nDNS = 1.1.1.1\n[Peer]\n" +
                kPeer1 + "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = 192.0.2.1:51820\n",
            {
                "DNS to the LAN resolver | physical | block | Block DNS outbound (IPv4)",
                "DNS to the tunnel's resolver 1.1.1.1 | tunnel | permit | Allow DNS outbound "
                "(IPv4)",
                "DNS to 127.0.0.1 | loopback | block | Block DNS outbound (IPv4)",
                "HTTPS to 1.1.1.1 | tunnel | permit | Permit outbound IPv4 traffic on TUN",
                "HTTPS over IPv6 | tunnel | permit | Permit outbound IPv6 traffic on TUN",
                "ping 1.1.1.1 | tunnel | permit | Permit outbound IPv4 traffic on TUN",
                "LAN printer 192.168.1.50:631 | physical | block | Block all outbound (IPv4)",
                "DHCP | physical | permit | Permit outbound DHCP request (IPv4)",
                "DHCPv6 | physical | permit | Permit outbound DHCP request (IPv6)",
                "neighbour discovery | physical | permit | Permit NDP type 133",
                "the tunnel's own UDP to its endpoint | physical | permit | Permit unrestricted "
                "outbound traffic for WireGuard service (IPv4)",
                "another program to the endpoint | tunnel | permit | Permit outbound IPv4 "
                "traffic on TUN",
            }},
        // Only an IPv4 default route: IPv6 leaves by the physical adapter,
        // where the kill switch, which covers both families, blocks it.
        matrixCase{
            "ipv4_only_default_route",
            "[Interface]\n" + kKeys + "Address = 10.0.0.2/24\nDNS = 10.0.0.1\n[Peer]\n" + kPeer1 +
                "AllowedIPs = 0.0.0.0/0\nEndpoint = 192.0.2.1:51820\n",
            {
                "DNS to the LAN resolver | physical | block | Block DNS outbound (IPv4)",
                "DNS to the tunnel's resolver 10.0.0.1 | tunnel | permit | Allow DNS outbound "
                "(IPv4)",
                "DNS to 127.0.0.1 | loopback | block | Block DNS outbound (IPv4)",
                "HTTPS to 1.1.1.1 | tunnel | permit | Permit outbound IPv4 traffic on TUN",
                "HTTPS over IPv6 | physical | block | Block all outbound (IPv6)",
                "ping 1.1.1.1 | tunnel | permit | Permit outbound IPv4 traffic on TUN",
                "LAN printer 192.168.1.50:631 | physical | block | Block all outbound (IPv4)",
                "DHCP | physical | permit | Permit outbound DHCP request (IPv4)",
                "DHCPv6 | physical | permit | Permit outbound DHCP request (IPv6)",
                "neighbour discovery | physical | permit | Permit NDP type 133",
                "the tunnel's own UDP to its endpoint | physical | permit | Permit unrestricted "
                "outbound traffic for WireGuard service (IPv4)",
                "another program to the endpoint | tunnel | permit | Permit outbound IPv4 "
                "traffic on TUN",
            }},
        // Two peers: nothing is restricted, so DNS to the LAN resolver is
        // answered around the tunnel although the configuration names its
        // own resolver.
        matrixCase{
            "split_tunnel_two_peers",
            "[Interface]\n" + kKeys +
                "Address = 10.0.0.2/24, fd00::2/64\nDNS = 10.0.0.1\n[Peer]\n" + kPeer1 +
                "AllowedIPs = 10.0.0.0/24, fd00::/64\nEndpoint = 192.0.2.1:51820\n[Peer]\n" +
                kPeer2 + "AllowedIPs = 10.1.0.0/16, 1.1.1.0/24\nEndpoint = 198.51.100.7:51820\n",
            {
                "DNS to the LAN resolver | physical | permit |  | LEAK",
                "DNS to the tunnel's resolver 10.0.0.1 | tunnel | permit | ",
                "DNS to 127.0.0.1 | loopback | permit | ",
                "HTTPS to 1.1.1.1 | tunnel | permit | ",
                "HTTPS over IPv6 | physical | permit | ",
                "ping 1.1.1.1 | tunnel | permit | ",
                "LAN printer 192.168.1.50:631 | physical | permit | ",
                "DHCP | physical | permit | ",
                "DHCPv6 | physical | permit | ",
                "neighbour discovery | physical | permit | ",
                "the tunnel's own UDP to its endpoint | physical | permit | Permit unrestricted "
                "outbound traffic for WireGuard service (IPv4)",
                "another program to the endpoint | physical | permit | ",
            }}),
    [](const ::testing::TestParamInfo<matrixCase>& info) { return std::string(info.param.name); });

TEST(LeakProbeTest, ParsesAndRejects) {
  // The brackets separate address from port and aren't part of the parsed address.
  auto v6 = ParseProbe("udp:[fd00::53]:53");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->remote, "fd00::53");
  EXPECT_EQ(v6->port, 53);
  // Without brackets the last colon starts the port. The whole of fd00::1:443 would also read as
  // an IPv6 address, so this fixes which reading wins.
  auto bare = ParseProbe("tcp:fd00::1:443");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->remote, "fd00::1");
  EXPECT_EQ(bare->port, 443);
  // In order: an unsupported protocol, no port, a host name where an address is needed, port 0, a
  // port one above the 16-bit maximum of 65535, and a port that isn't a number.
  for (const char* bad : {"icmp:1.2.3.4:1", "tcp:1.2.3.4", "tcp:host:80", "udp:1.2.3.4:0",
                          "udp:1.2.3.4:65536", "udp:1.2.3.4:x"}) {
    EXPECT_FALSE(ParseProbe(bad).ok()) << bad;
  }
}

// A probe given by the user is judged like the fixed ones: here a
// destination in a route of the tunnel.
TEST(LeakMatrixExtraTest, GivenProbeFollowsTheRouteTable) {
  const std::string text = "[Interface]\n" + kKeys + "Address = 10.0.0.2/24\n[Peer]\n" + kPeer1 +
                           "AllowedIPs = 10.0.0.0/24\nEndpoint = 192.0.2.1:51820\n[Peer]\n" +
                           kPeer2 + "AllowedIPs = 10.1.0.0/16\n";
  auto rows = LeakMatrix(parse(text), {*ParseProbe("tcp:10.1.2.3:22")});
  ASSERT_TRUE(rows.ok()) << rows.error().Message();
  // Given probes follow the fixed ones, so the last row is the one added here.
  EXPECT_EQ(texts(*rows).back(), "tcp to 10.1.2.3 port 22 | tunnel | permit | ");
  // The newlines at both ends make this match a whole line of the table. No DNS server is
  // configured here, unlike in the split case above that reports a leak.
  EXPECT_NE(LeakMatrixText(*rows).find("\nleaks: none\n"), std::string::npos);
}

// On a machine with two uplinks each probe leaves by the route Windows
// picks: the Internet by Wi-Fi (route and interface metric 0 + 10 against
// 20 + 25), the office LAN by cable; the kill switch of a full tunnel
// blocks on either, and the filters of other software are counted apart.
TEST(LeakMatrixNetworkTest, ProbesLeaveByTheInterfaceTheRouteTableChooses) {
  auto network = ReadStartingNetworkFile(ORVEL_NETWORKS_DIR "/two-uplinks.network");
  ASSERT_TRUE(network.ok()) << network.error().Message();
  const std::string split = "[Interface]\n" + kKeys + "Address = 10.64.0.2/32\n[Peer]\n" + kPeer1 +
                            "AllowedIPs = 10.0.0.0/8\nEndpoint = 192.0.2.1:51820\n";
  auto rows = LeakMatrix(parse(split), {*ParseProbe("tcp:192.168.1.7:445")}, *network);
  ASSERT_TRUE(rows.ok()) << rows.error().Message();
  std::vector<std::string> via;
  for (const LeakRow& r : *rows) via.push_back(r.probe.description + " | " + r.via);
  // Metrics decide only between equally specific routes. That is why the 192.168.1.x addresses go
  // by Ethernet although its sum of 45 loses to 10 for the Internet. Loopback has no adapter name.
  EXPECT_EQ(via, (std::vector<std::string>{
                     "DNS to the LAN resolver | Ethernet",
                     "DNS to 127.0.0.1 | ",
                     "HTTPS to 1.1.1.1 | Wi-Fi",
                     "HTTPS over IPv6 | Wi-Fi",
                     "ping 1.1.1.1 | Wi-Fi",
                     "LAN printer 192.168.1.50:631 | Ethernet",
                     "DHCP | Wi-Fi",
                     "DHCPv6 | Wi-Fi",
                     "neighbour discovery | Wi-Fi",
                     "the tunnel's own UDP to its endpoint | Wi-Fi",
                     "another program to the endpoint | Wi-Fi",
                     "tcp to 192.168.1.7 port 445 | Ethernet",
                 }));
  // The count is passed in separately because the rows carry only verdicts, not what was left
  // unjudged.
  const std::string text = LeakMatrixText(*rows, OtherFilterCount(*network));
  // Pins the column padding too, and the words printed in place of an empty filter name.
  EXPECT_NE(text.find("HTTPS to 1.1.1.1                        tcp    1.1.1.1               443   "
                      "physical Wi-Fi    permit (no filter)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nnot judged: 4 filters of other software on the machine, which could "
                      "change these verdicts\nleaks: none\n"),
            std::string::npos)
      << text;

  // Only the allowed addresses change, to both default routes, which brings in the kill switch.
  const std::string full = "[Interface]\n" + kKeys + "Address = 10.64.0.2/32\n[Peer]\n" + kPeer1 +
                           "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = 192.0.2.1:51820\n";
  rows = LeakMatrix(parse(full), {*ParseProbe("tcp:192.168.1.7:445")}, *network);
  ASSERT_TRUE(rows.ok()) << rows.error().Message();
  // The LAN route is more specific than the tunnel's default route, so the probe still heads for
  // the cable and is blocked there instead of being tunnelled.
  EXPECT_EQ(texts(*rows).back(),
            "tcp to 192.168.1.7 port 445 | physical | block | Block all outbound (IPv4)");
  // A blocked row still names the adapter it would have used.
  EXPECT_EQ(rows->back().via, "Ethernet");
}

}  // namespace
}  // namespace orvel::simulation

namespace orvel::simulation {
namespace {

// A filter of other software in a sublayer of its own, made while the
// tunnel runs.
void addOtherSoftwaresFilter(SimulatedWindows& win) {
  // Set before the engine is opened, so that the session belongs to a process other than the
  // tunnel's.
  win.wfp.SetProcessId(999);
  platform::WfpSession session;
  session.displayData.name = u"Other software";
  auto engine = win.wfp.EngineOpen(std::nullopt, platform::kRpcCAuthnWinnt, session);
  // A failed ASSERT returns from this function only; the test that passed it as a callback carries
  // on.
  ASSERT_TRUE(engine.ok());
  platform::WfpSublayer sublayer;
  sublayer.subLayerKey = platform::WfpGuid{0x0DD50F7u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  sublayer.displayData.name = u"Other software's";
  sublayer.weight = 10;
  // The sublayer has to exist before a filter can refer to its key.
  ASSERT_TRUE(win.wfp.SubLayerAdd(*engine, sublayer).ok());
  platform::WfpFilter f;
  f.displayData.name = u"Watch outbound";
  // This layer is the one the live test expects to find in its count, with exactly one filter.
  f.layerKey = platform::kLayerAleAuthConnectV4;
  f.subLayerKey = sublayer.subLayerKey;
  f.action.type = platform::kFwpActionPermit;
  ASSERT_TRUE(win.wfp.FilterAdd(*engine, f).ok());
}

// On the machine as read back, the matrix is the one of the plan: the same
// routes and the same filters, weights and all, decide the same rows. The
// other software's filter is counted, not judged.
TEST(LiveLeakMatrixTest, TheMachineReadBackGivesThePlansMatrix) {
  // Built by a lambda called on the spot so that the result can be const. A file that can't be
  // read is recorded as a failure and replaced by an empty network.
  const StartingNetwork network = [] {
    auto read = ReadStartingNetworkFile(std::string(ORVEL_NETWORKS_DIR) + "/two-uplinks.network");
    EXPECT_TRUE(read.ok());
    StartingNetwork n = read.ok() ? *read : StartingNetwork{};
    // The simulated machine has no filters of other software but the one
    // the run adds.
    n.other_filters.clear();
    return n;
  }();
  // fd00::53 lies in fd00::/64, so this adds an IPv6 DNS probe to a tunnelled address under both
  // configurations below.
  const std::vector<LeakProbe> extra = {*ParseProbe("udp:[fd00::53]:53")};
  // One configuration sends everything through the tunnel, the other only its own two subnets, so
  // the read-back is compared under wide and narrow routes.
  for (const std::string& text :
       {"[Interface]\n" + kKeys + "Address = 10.0.0.2/24, fd00::2/64\nDNS = 1.1.1.1\n[Peer]\n" +
            kPeer1 + "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = 192.0.2.1:51820\n",
        "[Interface]\n" + kKeys + "Address = 10.0.0.2/24, fd00::2/64\nDNS = 10.0.0.1\n[Peer]\n" +
            kPeer1 + "AllowedIPs = 10.0.0.0/24, fd00::/64\nEndpoint = 192.0.2.1:51820\n"}) {
    // Adds the configuration to any failure message, since both rounds run the same checks.
    SCOPED_TRACE(text);
    const conf::Config config = parse(text);
    auto planned = LeakMatrix(config, extra, network);
    ASSERT_TRUE(planned.ok()) << planned.error().Message();
    // The callback adds the foreign filter while the tunnel is up, so the reading has to tell it
    // from the tunnel's own filters.
    auto live = ReadWhileUp("wg0", text, network, &addOtherSoftwaresFilter);
    ASSERT_TRUE(live.ok()) << live.error().Message();
    // Exact equality also shows that none of the tunnel's own filters were counted as foreign.
    EXPECT_EQ(live->network.other_filters,
              (std::map<std::string, uint32_t>{{"FWPM_LAYER_ALE_AUTH_CONNECT_V4", 1}}));
    auto read = LiveLeakMatrix(config, extra, *live, platform::sim::SimWfp().ServiceSid());
    ASSERT_TRUE(read.ok()) << read.error().Message();
    // Neither call passes a count of other filters, so the texts differ only if a row does.
    EXPECT_EQ(LeakMatrixText(*read), LeakMatrixText(*planned));
  }
}

}  // namespace
}  // namespace orvel::simulation
