// The engine's keys written out as the system publishes them. The code and
// the other tests share the constants, so only a comparison with the
// published text catches a mistyped digit.
#include "platform/net/wfp_keys.h"

#include <gtest/gtest.h>

namespace orvel::platform {
namespace {

TEST(WfpKeysTest, KeysAreThePublishedGuids) {
  struct Case {
    const char* name;
    const WfpGuid& key;
    const char* published;
  };
  const Case cases[] = {
      {"FWPM_LAYER_ALE_AUTH_CONNECT_V4", kLayerAleAuthConnectV4,
       "{C38D57D1-05A7-4C33-904F-7FBCEEE60E82}"},
      {"FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4", kLayerAleAuthRecvAcceptV4,
       "{E1CD9FE7-F4B5-4273-96C0-592E487B8650}"},
      {"FWPM_LAYER_ALE_AUTH_CONNECT_V6", kLayerAleAuthConnectV6,
       "{4A72393B-319F-44BC-84C3-BA54DCB3B6B4}"},
      {"FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6", kLayerAleAuthRecvAcceptV6,
       "{A3B42C97-9F04-4672-B87E-CEE9C483257F}"},
      {"FWPM_CONDITION_IP_LOCAL_INTERFACE", kConditionIpLocalInterface,
       "{4CD62A49-59C3-4969-B7F3-BDA5D32890A4}"},
      {"FWPM_CONDITION_ALE_APP_ID", kConditionAleAppId, "{D78E1E87-8644-4EA5-9437-D809ECEFC971}"},
      {"FWPM_CONDITION_ALE_USER_ID", kConditionAleUserId, "{AF043A0A-B34D-4F86-979C-C90371AF6E66}"},
      {"FWPM_CONDITION_FLAGS", kConditionFlags, "{632CE23B-5167-435C-86D7-E903684AA80C}"},
      {"FWPM_CONDITION_IP_PROTOCOL", kConditionIpProtocol,
       "{3971EF2B-623E-4F9A-8CB1-6E79B806B9A7}"},
      {"FWPM_CONDITION_IP_LOCAL_PORT", kConditionIpLocalPort,
       "{0C1BA1AF-5765-453F-AF22-A8F791AC775B}"},
      {"FWPM_CONDITION_ICMP_TYPE", kConditionIcmpType, "{0C1BA1AF-5765-453F-AF22-A8F791AC775B}"},
      {"FWPM_CONDITION_IP_REMOTE_PORT", kConditionIpRemotePort,
       "{C35A604D-D22B-4E1A-91B4-68F674EE674B}"},
      {"FWPM_CONDITION_ICMP_CODE", kConditionIcmpCode, "{C35A604D-D22B-4E1A-91B4-68F674EE674B}"},
      {"FWPM_CONDITION_IP_REMOTE_ADDRESS", kConditionIpRemoteAddress,
       "{B235AE9A-1D64-49B8-A44C-5FF3D9095045}"},
      {"FWPM_CONDITION_IP_LOCAL_ADDRESS", kConditionIpLocalAddress,
       "{D9EE00DE-C1EF-4617-BFE3-FFD8F5A08957}"},
  };
  for (const Case& c : cases) EXPECT_EQ(WfpGuidString(c.key), c.published) << c.name;
}

// The numbers the MinGW-w64 headers do not declare (the Windows test checks
// the ones they do).
TEST(WfpKeysTest, UndeclaredFlagsAreThePublishedValues) {
  EXPECT_EQ(kFwpmFilterFlagClearActionRight, 0x8u);  // FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT
  EXPECT_EQ(kFwpmSessionFlagDynamic, 0x1u);          // FWPM_SESSION_FLAG_DYNAMIC
}

}  // namespace
}  // namespace orvel::platform
