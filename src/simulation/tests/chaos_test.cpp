#include "simulation/chaos.h"

#include <gtest/gtest.h>

#include "conf/parser.h"

namespace orvel::simulation {
namespace {

// Two fixed schedules, short enough for the sanitizer runs; every promise
// is checked after every event.
// The second run sets an MTU, which then never follows the default route.
TEST(ChaosTest, TwoSeedsKeepEveryPromise) {
  for (auto [seed, mtu] : {std::pair<uint64_t, const char*>{1u, ""}, {424242u, "MTU = 1380\n"}}) {
    auto config = conf::FromWgQuick(
        std::string("[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n") +
            mtu +
            "Address = 10.64.0.2/32, fd00:64::2/128\nDNS = 10.64.0.1\n[Peer]\n"
            "PublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
            "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = 192.0.2.1:51820\n",
        "chaos");
    ASSERT_TRUE(config.ok());
    auto report = RunChaos(*config, seed, 60);
    ASSERT_TRUE(report.ok()) << report.error().Message();
    EXPECT_EQ(report->violation, "") << "seed " << seed << ", event " << report->violation_event;
    EXPECT_EQ(report->events, 60);
    EXPECT_GT(report->checks_passed, 60 * 3);
    EXPECT_NE(ChaosSummary(*report).find("chaos: 60 events, 0 violations\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvel::simulation
