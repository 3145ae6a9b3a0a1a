/*
 * Checks the SID derivation against a well-known Windows account, and the extended token-groups
 * answer over a simulated filtering engine.
 */
#include "internal/platform/pc/process/wireguard/service_sid/service_sid.h"

#include <gtest/gtest.h>

#include "platform/net/sim/wfp_engine.h"

namespace orvel::wireguard {
namespace {

TEST(ServiceSidTest, DerivedFromTheUpperCasedName) {
  // Windows' own: NT SERVICE\TrustedInstaller.
  const auto expected = platform::sim::SimWfp::MakeSid(
      5, {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u});
  EXPECT_EQ(ServiceSid("TrustedInstaller"), expected);
  // The lower-case spelling must give the same SID, since the name is upper-cased before hashing.
  EXPECT_EQ(ServiceSid("trustedinstaller"), expected);
}

TEST(ServiceSidTest, TokenGroupsEndWithTheServiceSid) {
  platform::sim::SimWfp inner;
  inner.SetTokenGroups({{platform::sim::SimWfp::MakeSid(1, {0}), 0x7}});
  ServiceSidWfp wfp(inner, "WireGuardTunnel$Orvel_Tunnel");
  auto groups = wfp.CurrentProcessTokenGroups(8);
  ASSERT_TRUE(groups.ok());
  // One group was set on the inner engine, so two means that it was kept and the SID was appended.
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ(groups->back().sid, ServiceSid("WireGuardTunnel$Orvel_Tunnel"));
  EXPECT_EQ(groups->back().attributes, 0xEu);
}

}  // namespace
}  // namespace orvel::wireguard
