#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "simulation/network_fixture.h"
#include "simulation/network_plan.h"
#include "simulation/starting_network_text.h"

namespace orvel::simulation {
namespace {

// With two uplinks, the MTU monitor follows the one Windows sends by: Wi-Fi
// (MTU 1400, route and interface metric 0 + 10) beats Ethernet (1500,
// 20 + 25), so the tunnel gets 1400 - 80 in both families.
TEST(NetworkPlan, OnAStartingNetworkTheMtuFollowsTheChosenDefaultRoute) {
  auto network = ReadStartingNetworkFile(ORVEL_NETWORKS_DIR "/two-uplinks.network");
  ASSERT_TRUE(network.ok()) << network.error().Message();
  const conf::Config config = ParseConfig(
      "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
      "Address = 10.64.0.2/32\n"
      "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
      "AllowedIPs = 10.0.0.0/8\n");
  auto plan = DescribeNetworkPlan(config, &*network);
  ASSERT_TRUE(plan.ok()) << plan.error().Message();
  for (const FamilyPlan* family : {&plan->v4, &plan->v6}) {
    EXPECT_EQ(family->mtu, 1320u);
    EXPECT_EQ(family->default_interface, "Wi-Fi");
  }
  EXPECT_NE(NetworkPlanText(*plan).find("  MTU: 1320 (follows the default route, by Wi-Fi)\n"),
            std::string::npos)
      << NetworkPlanText(*plan);
  const auto json = nlohmann::json::parse(NetworkPlanJson(*plan));
  EXPECT_EQ(json["v6"]["interface"]["default_interface"], "Wi-Fi");

  // Without a network there is no default route to follow.
  auto alone = DescribeNetworkPlan(config);
  ASSERT_TRUE(alone.ok());
  EXPECT_FALSE(alone->v4.mtu.has_value());
  EXPECT_TRUE(alone->v4.default_interface.empty());
}

}  // namespace
}  // namespace orvel::simulation
