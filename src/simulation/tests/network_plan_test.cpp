/*
 * Checks how a tunnel configuration is described as a network plan. A test parses a configuration
 * text, hands it to DescribeNetworkPlan and inspects the outcome as JSON, as text or through the
 * plan's own fields. The tests share one constant configuration and no mutable state, so their
 * order does not matter.
 */
#include "simulation/network_plan.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "simulation/network_fixture.h"

namespace orvel::simulation {
namespace {

using nlohmann::json;

const std::string kSplitTunnel =
    "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
    "Address = 10.64.0.2/32\nDNS = 10.64.0.1, corp.example\nMTU = 1380\n"
    "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
    "AllowedIPs = 10.0.0.0/8, 10.1.0.0/16, fd00::/8\n";

TEST(NetworkPlan, JsonShowsWhatEachFamilyGets) {
  auto plan = DescribeNetworkPlan(ParseConfig(kSplitTunnel));
  ASSERT_TRUE(plan.ok());
  const json doc = json::parse(NetworkPlanJson(*plan));
  const json expected_v4 = json::parse(R"({
    "routes": [
      {"destination": "10.0.0.0/8", "next_hop": "0.0.0.0", "metric": 0},
      {"destination": "10.1.0.0/16", "next_hop": "0.0.0.0", "metric": 0}],
    "addresses": ["10.64.0.2/32"],
    "interface": {"metric": null, "use_automatic_metric": true, "mtu": 1380,
                  "router_discovery": 0, "dad_transmits": 0},
    "dns": {"servers": ["10.64.0.1"], "search": ["corp.example"]}})");
  // The whole object is compared, so an added or dropped key fails here as well as a changed
  // value.
  EXPECT_EQ(doc["v4"], expected_v4) << doc["v4"].dump(2);
  // IPv6 has a route, so the MTU applies there too; no addresses, no servers.
  EXPECT_EQ(doc["v6"]["routes"][0]["destination"], "fd00::/8");
  EXPECT_EQ(doc["v6"]["interface"]["mtu"], 1380);
  EXPECT_EQ(doc["v6"]["addresses"], json::array());
  EXPECT_EQ(doc["v6"]["dns"]["servers"], json::array());
  EXPECT_EQ(doc["v6"]["dns"]["search"], json::array({"corp.example"}));
}

TEST(NetworkPlan, FullTunnelWithoutMtuOrTableLeavesTheMtuAndForcesTheMetric) {
  conf::Config config = ParseConfig(
      "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
      "Address = 10.64.0.2/32\nTable = off\n"
      "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
      "AllowedIPs = 0.0.0.0/0\n");
  auto plan = DescribeNetworkPlan(config);
  ASSERT_TRUE(plan.ok());
  EXPECT_TRUE(plan->v4.routes.empty());
  // The /0 in AllowedIPs forces metric 0 although Table = off leaves no routes, so the metric
  // cannot be worked out from the route list.
  EXPECT_EQ(plan->v4.metric, 0u);
  EXPECT_FALSE(plan->v4.use_automatic_metric);
  EXPECT_FALSE(plan->v4.mtu.has_value());
  const std::string text = NetworkPlanText(*plan);
  EXPECT_NE(text.find("IPv4:\n  Routes:\n    (none)\n  Addresses: 10.64.0.2/32\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Interface metric: 0 (automatic metric off)"), std::string::npos);
}

// The MTU follows the default route only where a monitor runs, which is
// only when the configuration sets no MTU.
TEST(NetworkPlan, TextSaysTheMtuFollowsTheDefaultRouteOnlyWhenItDoes) {
  const std::string v4_only =
      "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
      "Address = 10.64.0.2/32\n%s"
      "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
      "AllowedIPs = 10.0.0.0/8\n";
  struct Case {
    const char* mtu_line;
    const char* v4;
    const char* v6;
  };
  // The newline after "left as it is" matters: without it that text would also match a line that
  // goes on with "(follows the default route)".
  const Case cases[] = {
      {"MTU = 1380\n", "  MTU: 1380\n", "  MTU: left as it is\n"},
      {"", "  MTU: left as it is (follows the default route)\n",
       "  MTU: left as it is (follows the default route)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtu_line);
    auto plan = DescribeNetworkPlan(ParseConfig(Sprintf(v4_only, c.mtu_line)));
    ASSERT_TRUE(plan.ok());
    const std::string text = NetworkPlanText(*plan);
    // Both families print an MTU line, so the text is cut at the IPv6 heading; otherwise one
    // family's line could satisfy the other's check.
    const size_t v6 = text.find("IPv6:");
    ASSERT_NE(v6, std::string::npos) << text;
    EXPECT_NE(text.substr(0, v6).find(c.v4), std::string::npos) << text;
    EXPECT_NE(text.substr(v6).find(c.v6), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orvel::simulation
