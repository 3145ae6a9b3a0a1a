// What the simulated filtering engine refuses of a record, as Windows does:
// a value type that does not fit its field, a match type that does not fit
// its value, flags it does not know. Both the simulated Windows and the
// stand-in fwpuclnt.dll of the Wine runs carry this engine, so a conversion
// that writes such a record fails there too.
#include <gtest/gtest.h>

#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"

namespace orvel::platform::sim {
namespace {

class SimWfpRefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WfpSession session;
    session.flags = kFwpmSessionFlagDynamic;
    auto opened = engine_.EngineOpen(std::nullopt, kRpcCAuthnWinnt, session);
    ASSERT_TRUE(opened.ok());
    handle_ = *opened;
    WfpSublayer sublayer;
    sublayer.subLayerKey = WfpGuid{1, 2, 3, {}};
    ASSERT_TRUE(engine_.SubLayerAdd(handle_, sublayer).ok());
  }

  std::optional<uint32_t> addFilter(uint32_t flags, WfpFilterCondition condition) {
    WfpFilter filter;
    filter.layerKey = kLayerAleAuthConnectV4;
    filter.subLayerKey = WfpGuid{1, 2, 3, {}};
    filter.action.type = kFwpActionPermit;
    filter.flags = flags;
    filter.filterConditions = {std::move(condition)};
    auto added = engine_.FilterAdd(handle_, filter);
    if (added.ok()) return std::nullopt;
    return added.error().WindowsCode();
  }

  SimWfp engine_;
  WfpEngineHandle handle_;
};

TEST_F(SimWfpRefusalsTest, RefusesWhatDoesNotFit) {
  using M = WfpMatchType;
  struct Case {
    const char* what;
    uint32_t flags;
    WfpFilterCondition condition;
    std::optional<uint32_t> code;  // none: accepted
  };
  const std::array<uint8_t, 16> v6{0xfd};
  const Case cases[] = {
      {"loopback flag test", 0, {kConditionFlags, M::kFlagsAllSet, WfpValue::Uint32(1)}, {}},
      {"port range",
       0,
       {kConditionIpRemotePort, M::kRange, WfpValue::NumberRange(WfpDataType::kUint16, 1, 9)},
       {}},
      {"v6 prefix", 0, {kConditionIpRemoteAddress, M::kEqual, WfpValue::V6AddrMask(v6, 8)}, {}},
      {"port as uint32",
       0,
       {kConditionIpRemotePort, M::kEqual, WfpValue::Uint32(53)},
       kFwpETypeMismatch},
      {"protocol as uint16",
       0,
       {kConditionIpProtocol, M::kEqual, WfpValue::Uint16(17)},
       kFwpETypeMismatch},
      {"interface as uint32",
       0,
       {kConditionIpLocalInterface, M::kEqual, WfpValue::Uint32(5)},
       kFwpETypeMismatch},
      {"flags tested on an address mask",
       0,
       {kConditionIpRemoteAddress, M::kFlagsAnySet, WfpValue::V6AddrMask(v6, 8)},
       kFwpEMatchTypeMismatch},
      {"range match on a single value",
       0,
       {kConditionIpRemotePort, M::kRange, WfpValue::Uint16(1)},
       kFwpEMatchTypeMismatch},
      {"equal to a range",
       0,
       {kConditionIpRemotePort, M::kEqual, WfpValue::NumberRange(WfpDataType::kUint16, 1, 9)},
       kFwpEMatchTypeMismatch},
      {"unknown filter flag",
       0x1000,
       {kConditionFlags, M::kFlagsAllSet, WfpValue::Uint32(1)},
       kFwpEInvalidFlags},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(addFilter(c.flags, c.condition), c.code);
  }
}

TEST(SimWfpRefusals, UnknownSessionFlagsAreRefused) {
  SimWfp engine;
  WfpSession session;
  session.flags = kFwpmSessionFlagDynamic | 0x2;
  auto opened = engine.EngineOpen(std::nullopt, kRpcCAuthnWinnt, session);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().WindowsCode(), kFwpEInvalidFlags);
}

}  // namespace
}  // namespace orvel::platform::sim
