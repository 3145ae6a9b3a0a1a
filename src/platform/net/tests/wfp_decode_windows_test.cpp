// The reader's decoder of the engine's records against the encoder the
// firewall adds its objects with: each record written into the SDK's
// structures reads back as it was, for every value type the program writes.
#include <windows.h>
// After windows.h, which the filtering headers build on.
#include <fwpmu.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"
#include "platform/net/win32/wfp_decode.h"
#include "platform/net/win32/wfp_structs.h"

namespace orvel::platform {
namespace {

// Builds records in the program's own value types, writes them into the SDK's structures through
// the holder classes, decodes those structures and expects equal records back. One test repeats
// this trip for a filter with different condition values; the other does it for a provider, a
// sublayer and a session. Nothing here opens an engine, so only the conversion is exercised. Keys
// differ only in their first field, which is enough to expose two that were swapped.
WfpGuid key(uint32_t n) { return WfpGuid{n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// The bytes not listed start at zero, so address(9) is fd00:64::9.
std::array<uint8_t, 16> address(uint8_t last) {
  std::array<uint8_t, 16> a{0xfd, 0, 0, 0x64};
  a[15] = last;
  return a;
}

TEST(WfpDecodeTest, EveryConditionValueReadsBackAsItWasWritten) {
  const std::vector<uint8_t> sid = sim::SimWfp::MakeSid(5, {80, 1, 2, 3, 4, 5});
  const WfpValue values[] = {
      WfpValue::Uint8(17),
      WfpValue::Uint16(53),
      WfpValue::Uint32(0x2f),
      WfpValue::Uint64(0x0123456789abcdefULL),
      WfpValue::ByteArray16(address(9)),
      WfpValue::ByteBlob(sim::SimWfp::AppIdOf(u"C:\\Program Files\\Orvel\\Orvel_wireguard.exe")),
      WfpValue::Sid(sid),
      WfpValue::SecurityDescriptor({1, 0, 4, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
      WfpValue::V4AddrMask(0x0a400000, 0xffff0000),
      WfpValue::V6AddrMask(address(0), 64),
      WfpValue::NumberRange(WfpDataType::kUint16, 67, 68),
      WfpValue::AddressRange(address(1), address(0xfe)),
  };
  // The match types below stay fixed whatever the value type, because no engine checks here that
  // they fit.
  for (const WfpValue& value : values) {
    WfpFilter filter;
    filter.filterKey = key(1);
    filter.displayData = {u"A filter", u"its description"};
    filter.flags = 0x8;
    filter.providerKey = key(2);
    filter.providerData = {7, 8, 9};
    filter.layerKey = kLayerAleAuthConnectV4;
    filter.subLayerKey = key(3);
    filter.weight = WfpValue::Uint8(15);
    // Two entries with different fields and match types show that each array element is converted
    // on its own.
    filter.filterConditions = {{kConditionIpRemotePort, WfpMatchType::kEqual, value},
                               {kConditionIpProtocol, WfpMatchType::kRange, value}};
    filter.action = {kFwpActionPermit, {}};
    win32::FwpmFilter0Holder record(filter);
    // Equality is defaulted, so every member counts, including those the value's type does not
    // use, which must come back at their defaults.
    EXPECT_EQ(win32::DecodeFilter(*record.Get()), filter)
        << "value type " << static_cast<uint32_t>(value.type);
  }
}

TEST(WfpDecodeTest, ProviderSublayerAndSessionReadBack) {
  WfpProvider provider;
  provider.providerKey = key(4);
  provider.displayData = {u"WireGuard", u"WireGuard provider"};
  provider.flags = 0x1;
  provider.providerData = {1, 2};
  provider.serviceName = u"WireGuardTunnel$Orvel_Tunnel";
  win32::FwpmProvider0Holder p(provider);
  EXPECT_EQ(win32::DecodeProvider(*p.Get()), provider);

  WfpSublayer sublayer;
  sublayer.subLayerKey = key(5);
  sublayer.displayData = {u"WireGuard filters", u"Permissive and blocking filters"};
  sublayer.providerKey = key(4);
  sublayer.flags = 0x1;
  sublayer.providerData = {3};
  // The largest weight a uint16_t can hold.
  sublayer.weight = 65535;
  win32::FwpmSublayer0Holder l(sublayer);
  EXPECT_EQ(win32::DecodeSublayer(*l.Get()), sublayer);

  WfpSession session;
  session.sessionKey = key(6);
  session.displayData = {u"WireGuard", u"WireGuard dynamic session"};
  session.flags = 0x1;
  session.txnWaitTimeoutInMSec = INFINITE;
  win32::FwpmSession0Holder s(session);
  // What the engine adds to the record it lists.
  FWPM_SESSION0 listed = *s.Get();
  // The copy is shallow: its text pointers still lead to what the original record points at, so
  // `s` must outlive the decoding.
  listed.processId = 4242;
  // The SDK's field is a pointer to non-const characters, hence a local array instead of the
  // literal itself.
  wchar_t user[] = L"NT AUTHORITY\\SYSTEM";
  listed.username = user;
  const WfpSessionEntry read = win32::DecodeSession(listed);
  // WfpSessionEntry has no equality operator, so its members are compared singly.
  EXPECT_EQ(read.session, session);
  EXPECT_EQ(read.processId, 4242u);
  EXPECT_EQ(read.userName, u"NT AUTHORITY\\SYSTEM");
}

}  // namespace
}  // namespace orvel::platform
