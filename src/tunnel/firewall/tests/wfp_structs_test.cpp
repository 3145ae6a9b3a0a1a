// Under Windows: the firewall's filters as the SDK structures the engine
// takes, and the identity of a process that is not a service.
#include <windows.h>
// After windows.h, which the filtering headers build on.
#include <aclapi.h>
#include <fwpmu.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conf/ip.h"
#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"
#include "platform/net/win32/wfp_structs.h"
#include "tunnel/firewall/firewall.h"
#include "tunnel/firewall/identity.h"

namespace orvel::firewall {
namespace {

using platform::WfpFilter;
using platform::win32::FromGUID;
using platform::win32::FwpmFilter0Holder;

// Runs the firewall against a simulated engine and keeps the filters it added, so each test can
// convert real firewall output into SDK structures and compare the fields. The two DNS servers and
// the value 0x42 given in SetUp come back as expected values in DnsAllowFilters.
class WfpStructsFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated engine has to be in place before EnableFirewall runs, otherwise the filters
    // would go to the engine of the machine running the tests.
    SetFilteringEngine(sim_);
    ASSERT_TRUE(
        EnableFirewall(0x42, false,
                       {*conf::IPAddress::Parse("10.64.0.1"), *conf::IPAddress::Parse("fd00::53")})
            .ok());
    // Taken only after the firewall is up. The tests read this list, not the engine, so filters
    // added later would not show in it.
    filters_ = sim_.Filters();
  }
  // GoogleTest calls this even when SetUp or the test body failed. The firewall is turned off
  // while the simulated engine is still selected, and the system engine is put back before sim_ is
  // destroyed with the fixture.
  void TearDown() override {
    DisableFirewall();
    SetFilteringEngine(platform::SystemWfp());
  }
  const WfpFilter& named(const std::u16string& name) {
    for (const auto& f : filters_)
      if (f.displayData.name == name) return f;
    // ASSERT macros need a function returning void, so a missing name is recorded as a non-fatal
    // failure and the first filter is returned to satisfy the reference.
    ADD_FAILURE();
    return filters_.front();
  }

  platform::sim::SimWfp sim_;
  std::vector<WfpFilter> filters_;
};

// Copies the bytes so that they compare by content with a vector. It serves the application
// identity and the security descriptor alike, since the SDK passes both as FWP_BYTE_BLOB pointers.
std::vector<uint8_t> bytesOf(const FWP_BYTE_BLOB* blob) {
  return std::vector<uint8_t>(blob->data, blob->data + blob->size);
}

TEST_F(WfpStructsFiltersTest, ServiceFilter) {
  const WfpFilter& filter =
      named(u"Permit unrestricted outbound traffic for WireGuard service (IPv4)");
  FwpmFilter0Holder holder(filter);
  const FWPM_FILTER0& f = *holder.Get();
  EXPECT_EQ(FromGUID(f.filterKey), platform::WfpGuid{});
  EXPECT_EQ(std::wstring(f.displayData.name),
            L"Permit unrestricted outbound traffic for WireGuard service (IPv4)");
  // Checked with ASSERT because building a std::wstring from a null pointer on the next line would
  // be undefined.
  ASSERT_NE(f.displayData.description, nullptr);
  EXPECT_EQ(std::wstring(f.displayData.description), L"");
  // The DHCP test expects 0 here, so the two tests together show that flags follow the individual
  // filter.
  EXPECT_EQ(f.flags, 0x8u);
  ASSERT_NE(f.providerKey, nullptr);
  EXPECT_EQ(FromGUID(*f.providerKey), sim_.Providers().at(0).providerKey);
  EXPECT_EQ(f.providerData.size, 0u);
  EXPECT_EQ(f.providerData.data, nullptr);
  EXPECT_TRUE(FromGUID(f.layerKey) == platform::kLayerAleAuthConnectV4);
  EXPECT_EQ(FromGUID(f.subLayerKey), sim_.Sublayers().at(0).subLayerKey);
  EXPECT_EQ(f.weight.type, FWP_UINT8);
  EXPECT_EQ(f.weight.uint8, 15);
  // The SDK defines the action as a plain macro; the cast gives both sides of the comparison the
  // same type.
  EXPECT_EQ(f.action.type, static_cast<FWP_ACTION_TYPE>(FWP_ACTION_PERMIT));
  EXPECT_EQ(f.rawContext, 0u);
  EXPECT_EQ(f.reserved, nullptr);
  // Must stop the test on a mismatch, because entries 0 and 1 of the array are read below.
  ASSERT_EQ(f.numFilterConditions, 2u);
  const FWPM_FILTER_CONDITION0& app = f.filterCondition[0];
  EXPECT_TRUE(FromGUID(app.fieldKey) == platform::kConditionAleAppId);
  EXPECT_EQ(app.matchType, FWP_MATCH_EQUAL);
  EXPECT_EQ(app.conditionValue.type, FWP_BYTE_BLOB_TYPE);
  // The expected bytes come from the source filter, so this checks the conversion and not what the
  // firewall put into the condition.
  EXPECT_EQ(bytesOf(app.conditionValue.byteBlob), filter.filterConditions[0].conditionValue.blob);
  const FWPM_FILTER_CONDITION0& user = f.filterCondition[1];
  EXPECT_TRUE(FromGUID(user.fieldKey) == platform::kConditionAleUserId);
  EXPECT_EQ(user.conditionValue.type, FWP_SECURITY_DESCRIPTOR_TYPE);
  const auto& descriptor = filter.filterConditions[1].conditionValue.blob;
  EXPECT_EQ(bytesOf(user.conditionValue.sd), descriptor);
  EXPECT_EQ(user.conditionValue.sd->size, descriptor.size());
}

TEST_F(WfpStructsFiltersTest, DhcpV6FilterWithAddressMasks) {
  FwpmFilter0Holder holder(named(u"Permit outbound DHCP request (IPv6)"));
  const FWPM_FILTER0& f = *holder.Get();
  EXPECT_EQ(f.flags, 0u);
  EXPECT_EQ(f.weight.uint8, 12);
  // In order: protocol UDP (17), two remote addresses, remote port 547, the local address range
  // and local port 546. These are the DHCPv6 server and client ports.
  ASSERT_EQ(f.numFilterConditions, 6u);
  const FWPM_FILTER_CONDITION0* c = f.filterCondition;
  EXPECT_TRUE(FromGUID(c[0].fieldKey) == platform::kConditionIpProtocol);
  EXPECT_EQ(c[0].conditionValue.type, FWP_UINT8);
  EXPECT_EQ(c[0].conditionValue.uint8, 17);
  // ff02::1:2, the link-scope multicast group of DHCPv6 relay agents and servers, followed by
  // ff05::1:3, the site-scope group of servers. Both are in network byte order.
  const uint8_t relay[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2};
  const uint8_t servers[16] = {0xff, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3};
  EXPECT_EQ(c[1].conditionValue.type, FWP_BYTE_ARRAY16_TYPE);
  EXPECT_EQ(memcmp(c[1].conditionValue.byteArray16->byteArray16, relay, 16), 0);
  EXPECT_EQ(memcmp(c[2].conditionValue.byteArray16->byteArray16, servers, 16), 0);
  EXPECT_EQ(c[3].conditionValue.type, FWP_UINT16);
  EXPECT_EQ(c[3].conditionValue.uint16, 547);
  EXPECT_TRUE(FromGUID(c[4].fieldKey) == platform::kConditionIpLocalAddress);
  EXPECT_EQ(c[4].matchType, FWP_MATCH_EQUAL);
  EXPECT_EQ(c[4].conditionValue.type, FWP_V6_ADDR_MASK);
  const FWP_V6_ADDR_AND_MASK* mask = c[4].conditionValue.v6AddrMask;
  // The remaining 14 bytes are zero-initialised, so with prefix length 10 the condition covers
  // fe80::/10.
  const uint8_t linkLocal[16] = {0xfe, 0x80};
  EXPECT_EQ(memcmp(mask->addr, linkLocal, 16), 0);
  EXPECT_EQ(mask->prefixLength, 10);
  EXPECT_EQ(c[5].conditionValue.uint16, 546);
}

TEST_F(WfpStructsFiltersTest, DnsAllowFilters) {
  FwpmFilter0Holder v4(named(u"Allow DNS outbound (IPv4)"));
  const FWPM_FILTER0& f = *v4.Get();
  EXPECT_EQ(f.weight.uint8, 15);
  ASSERT_EQ(f.numFilterConditions, 4u);
  EXPECT_TRUE(FromGUID(f.filterCondition[0].fieldKey) == platform::kConditionIpRemotePort);
  EXPECT_EQ(f.filterCondition[0].conditionValue.uint16, 53);
  // UDP (17) and TCP (6) are separate conditions. WFP treats conditions on the same field as
  // alternatives, so either protocol can match.
  EXPECT_EQ(f.filterCondition[1].conditionValue.uint8, 17);
  EXPECT_EQ(f.filterCondition[2].conditionValue.uint8, 6);
  EXPECT_TRUE(FromGUID(f.filterCondition[3].fieldKey) == platform::kConditionIpRemoteAddress);
  EXPECT_EQ(f.filterCondition[3].conditionValue.type, FWP_UINT32);
  EXPECT_EQ(f.filterCondition[3].conditionValue.uint32, 0x0A400001u);

  FwpmFilter0Holder v6(named(u"Allow DNS inbound (IPv6)"));
  const FWPM_FILTER_CONDITION0& address = v6.Get()->filterCondition[3];
  EXPECT_EQ(address.conditionValue.type, FWP_BYTE_ARRAY16_TYPE);
  const uint8_t server[16] = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53};
  EXPECT_EQ(memcmp(address.conditionValue.byteArray16->byteArray16, server, 16), 0);

  FwpmFilter0Holder tun(named(u"Permit outbound IPv4 traffic on TUN"));
  EXPECT_EQ(tun.Get()->filterCondition[0].conditionValue.type, FWP_UINT64);
  // The SDK union holds 64-bit values through a pointer, unlike the smaller integers above, hence
  // the dereference.
  EXPECT_EQ(*tun.Get()->filterCondition[0].conditionValue.uint64, 0x42u);

  FwpmFilter0Holder blockAll(named(u"Block all inbound (IPv6)"));
  // A filter without conditions matches all traffic at its layer. Its weight of 0 ranks it below
  // the permit filters checked here, which have 12 and 15.
  EXPECT_EQ(blockAll.Get()->numFilterConditions, 0u);
  EXPECT_EQ(blockAll.Get()->filterCondition, nullptr);
  EXPECT_EQ(blockAll.Get()->action.type, static_cast<FWP_ACTION_TYPE>(FWP_ACTION_BLOCK));
  EXPECT_EQ(blockAll.Get()->weight.uint8, 0);
}

TEST_F(WfpStructsFiltersTest, SessionProviderAndSublayer) {
  // The session is filled in by hand, while the provider and sublayer below are the ones
  // EnableFirewall added to the simulated engine.
  platform::WfpSession session;
  session.displayData = {u"WireGuard", u"WireGuard dynamic session"};
  session.flags = 1;
  session.txnWaitTimeoutInMSec = 0xFFFFFFFF;
  platform::win32::FwpmSession0Holder s(session);
  EXPECT_EQ(std::wstring(s.Get()->displayData.name), L"WireGuard");
  EXPECT_EQ(std::wstring(s.Get()->displayData.description), L"WireGuard dynamic session");
  EXPECT_EQ(s.Get()->flags, 1u);
  EXPECT_EQ(s.Get()->txnWaitTimeoutInMSec, INFINITE);
  // The process id and SID are not set above and must come out as zero and null.
  EXPECT_EQ(s.Get()->processId, 0u);
  EXPECT_EQ(s.Get()->sid, nullptr);

  platform::win32::FwpmProvider0Holder p(sim_.Providers().at(0));
  EXPECT_EQ(std::wstring(p.Get()->displayData.description), L"WireGuard provider");
  EXPECT_EQ(p.Get()->serviceName, nullptr);
  EXPECT_EQ(p.Get()->providerData.data, nullptr);

  platform::win32::FwpmSublayer0Holder l(sim_.Sublayers().at(0));
  EXPECT_EQ(std::wstring(l.Get()->displayData.name), L"WireGuard filters");
  EXPECT_EQ(l.Get()->weight, 0xFFFF);
  ASSERT_NE(l.Get()->providerKey, nullptr);
  EXPECT_EQ(FromGUID(*l.Get()->providerKey), sim_.Providers().at(0).providerKey);
}

// Uses the real system engine without the fixture. A test process started outside the service
// manager has no service SID among its groups, so the lookup has to fail with this particular
// code.
TEST(Win32IdentityTest, OutsideAServiceThereIsNoServiceSid) {
  auto descriptor = getCurrentProcessSecurityDescriptor(platform::SystemWfp());
  ASSERT_FALSE(descriptor.ok());
  EXPECT_TRUE(HasWindowsCode(descriptor.error(), ERROR_NO_SUCH_GROUP));
  // rfind with position 0 can match only at the start, which makes this a prefix test; the text
  // after the colon is left open.
  EXPECT_EQ(
      descriptor.error().Message().rfind("Firewall error at tunnel/firewall/identity.cpp:", 0), 0u)
      << descriptor.error().Message();
}

}  // namespace
}  // namespace orvel::firewall
