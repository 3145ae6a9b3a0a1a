// The service's identity in filter conditions: which token group counts as
// the service SID, and the descriptor built for it.
#include <gtest/gtest.h>

#include "platform/net/sim/wfp_engine.h"
#include "tunnel/firewall/identity.h"

namespace orvel::firewall {
namespace {

using platform::WfpTokenGroup;
using platform::sim::SimWfp;

// Checks that the service SID is picked from a token's groups and ends up byte for byte in a
// security descriptor, and that the app id follows from the executable's path. Each test fills its
// own SimWfp, hands it to the function under test and compares the result with values built by
// SimWfp's helpers, so no engine state passes between tests.
const std::vector<uint8_t> kService = SimWfp::MakeSid(5, {80, 1, 2, 3, 4, 5});
const std::vector<uint8_t> kOtherService = SimWfp::MakeSid(5, {80, 9, 9, 9, 9, 9});

struct tokenCase {
  const char* what;
  std::vector<WfpTokenGroup> groups;
  std::optional<std::vector<uint8_t>> granted;  // none: ERROR_NO_SUCH_GROUP
};

void PrintTo(const tokenCase& c, std::ostream* os) { *os << c.what; }

class ServiceSidTest : public ::testing::TestWithParam<tokenCase> {};

TEST_P(ServiceSidTest, PicksTheFirstServiceSidOwnedByTheToken) {
  const tokenCase& c = GetParam();
  SimWfp sim;
  sim.SetTokenGroups(c.groups);
  auto descriptor = getCurrentProcessSecurityDescriptor(sim);
  if (!c.granted) {
    ASSERT_FALSE(descriptor.ok());
    EXPECT_TRUE(HasWindowsCode(descriptor.error(), 1319));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // whatever follows the colon is left unchecked.
    EXPECT_EQ(
        descriptor.error().Message().rfind("Firewall error at tunnel/firewall/identity.cpp:", 0),
        0u)
        << descriptor.error().Message();
    return;
  }
  ASSERT_TRUE(descriptor.ok()) << descriptor.error().Message();
  // Self-relative, DACL present, one ACE granting FWP_ACTRL_MATCH_FILTER.
  const std::vector<uint8_t>& sd = *descriptor;
  // The sizes are a 20-byte descriptor header, an 8-byte ACL header, and 8 bytes of ACE header and
  // mask in front of the SID. So the ACE begins at byte 28 and the SID at byte 36. A shorter
  // buffer has to stop the test here, before the indexing below.
  ASSERT_GE(sd.size(), 20u + 8u + 8u + c.granted->size());
  EXPECT_EQ(sd[0], 1);
  EXPECT_EQ(sd[2] | sd[3] << 8, 0x8004);
  size_t ace = 20 + 8;
  EXPECT_EQ(sd[24], 1);       // one ACE
  EXPECT_EQ(sd[ace], 0);      // ACCESS_ALLOWED
  EXPECT_EQ(sd[ace + 1], 0);  // no inheritance
  EXPECT_EQ(sd[ace + 4], 1);  // FWP_ACTRL_MATCH_FILTER
  EXPECT_EQ(std::vector<uint8_t>(sd.begin() + static_cast<long>(ace + 8), sd.end()), *c.granted);
}

// 0xF differs from 0xE by one bit and is passed over, so the second group wins. Malformed cuts
// four bytes, one sub-authority, off the end of a SID that is otherwise accepted.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ServiceSidTest,
    ::testing::Values(
        tokenCase{"ServiceSid", {{SimWfp::MakeSid(1, {0}), 7}, {kService, 0xE}}, kService},
        tokenCase{"FirstOfTwo", {{kService, 0xE}, {kOtherService, 0xE}}, kService},
        tokenCase{"AttributesMustBeExact", {{kService, 0xF}, {kOtherService, 0xE}}, kOtherService},
        tokenCase{"NoServiceSid", {{SimWfp::MakeSid(5, {32, 544}), 0xE}}, std::nullopt},
        tokenCase{"TooFewSubAuthorities", {{SimWfp::MakeSid(5, {80, 0}), 0xE}}, std::nullopt},
        tokenCase{
            "NotNtAuthority", {{SimWfp::MakeSid(16, {80, 1, 2, 3, 4, 5}), 0xE}}, std::nullopt},
        tokenCase{"Malformed",
                  {{std::vector<uint8_t>(kService.begin(), kService.end() - 4), 0xE}},
                  std::nullopt},
        tokenCase{"Empty", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(AppIdTest, IsTheEnginesIdOfTheRunningExecutable) {
  SimWfp sim;
  sim.SetExecutablePath(u"C:\\Tunnel\\Orvel_wireguard.exe");
  auto appId = getCurrentProcessAppID(sim);
  ASSERT_TRUE(appId.ok());
  EXPECT_EQ(*appId, SimWfp::AppIdOf(u"C:\\Tunnel\\Orvel_wireguard.exe"));
}

}  // namespace
}  // namespace orvel::firewall
