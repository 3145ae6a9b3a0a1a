// The filters each enable adds: names, layers, weights, actions, flags and
// conditions, in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/net/wfp_keys.h"
#include "tunnel/firewall/tests/firewall_test_support.h"

namespace orvel::firewall {
namespace {

using platform::WfpFilter;
using platform::WfpFilterCondition;
using platform::WfpGuid;
using platform::WfpMatchType;
using platform::WfpValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the filters that each way of enabling the firewall adds, by comparing what the simulated
// engine stored with tables and conditions written out here. expectFilters compares a whole list
// by position, filterNamed picks one filter for a look at its conditions, and DnsRulesTest repeats
// the DNS part for several server lists. Order matters in these comparisons, so the expected
// filters and conditions have to be written in the order in which the firewall adds them. The last
// two tests call the building steps directly, without EnableFirewall.
const WfpGuid kOut4 = platform::kLayerAleAuthConnectV4;
const WfpGuid kIn4 = platform::kLayerAleAuthRecvAcceptV4;
const WfpGuid kOut6 = platform::kLayerAleAuthConnectV6;
const WfpGuid kIn6 = platform::kLayerAleAuthRecvAcceptV6;

struct expectedFilter {
  const char* name;
  WfpGuid layer;
  uint8_t weight;
  uint32_t action;
  uint32_t flags;
  // Only the number is compared; what the conditions hold is checked for some filters further
  // down.
  size_t conditions;
};

// Flag 8, clear action right, appears on these filters alone. It keeps a block in a sublayer of
// lower weight from undoing the permit. The two conditions are the app id and the user id.
const std::vector<expectedFilter> kServiceFilters = {
    {"Permit unrestricted outbound traffic for WireGuard service (IPv4)", kOut4, 15, kPermit, 8, 2},
    {"Permit unrestricted inbound traffic for WireGuard service (IPv4)", kIn4, 15, kPermit, 8, 2},
    {"Permit unrestricted outbound traffic for WireGuard service (IPv6)", kOut6, 15, kPermit, 8, 2},
    {"Permit unrestricted inbound traffic for WireGuard service (IPv6)", kIn6, 15, kPermit, 8, 2},
};

// The blocks sit at 14 and the allows just above at 15, so a listed server wins over the block.
// The three conditions are port 53, UDP and TCP; an allow adds one per server, hence 4 holds only
// for lists with one server of that family.
const std::vector<expectedFilter> kDnsFilters = {
    {"Block DNS outbound (IPv4)", kOut4, 14, kBlock, 0, 3},
    {"Block DNS inbound (IPv4)", kIn4, 14, kBlock, 0, 3},
    {"Block DNS outbound (IPv6)", kOut6, 14, kBlock, 0, 3},
    {"Block DNS inbound (IPv6)", kIn6, 14, kBlock, 0, 3},
    {"Allow DNS outbound (IPv4)", kOut4, 15, kPermit, 0, 4},
    {"Allow DNS inbound (IPv4)", kIn4, 15, kPermit, 0, 4},
    {"Allow DNS outbound (IPv6)", kOut6, 15, kPermit, 0, 4},
    {"Allow DNS inbound (IPv6)", kIn6, 15, kPermit, 0, 4},
};

// Weights settle overlaps: loopback at 13 and the tunnel at 12 stay below the DNS block at 14, so
// neither lets a lookup past it, and the blocks at 0 with no conditions catch what is left. The
// NDP filters with 4 conditions test an address besides protocol, type and code; those with 3 do
// not. Types 135 and 136 use one name for both directions, so a name alone does not identify a
// filter.
const std::vector<expectedFilter> kRestrictingFilters = {
    {"Permit outbound on loopback (IPv4)", kOut4, 13, kPermit, 0, 1},
    {"Permit inbound on loopback (IPv4)", kIn4, 13, kPermit, 0, 1},
    {"Permit outbound on loopback (IPv6)", kOut6, 13, kPermit, 0, 1},
    {"Permit inbound on loopback (IPv6)", kIn6, 13, kPermit, 0, 1},
    {"Permit outbound IPv4 traffic on TUN", kOut4, 12, kPermit, 0, 1},
    {"Permit inbound IPv4 traffic on TUN", kIn4, 12, kPermit, 0, 1},
    {"Permit outbound IPv6 traffic on TUN", kOut6, 12, kPermit, 0, 1},
    {"Permit inbound IPv6 traffic on TUN", kIn6, 12, kPermit, 0, 1},
    {"Permit outbound DHCP request (IPv4)", kOut4, 12, kPermit, 0, 4},
    {"Permit inbound DHCP response (IPv4)", kIn4, 12, kPermit, 0, 3},
    {"Permit outbound DHCP request (IPv6)", kOut6, 12, kPermit, 0, 6},
    {"Permit inbound DHCP response (IPv6)", kIn6, 12, kPermit, 0, 5},
    {"Permit NDP type 133", kOut6, 12, kPermit, 0, 4},
    {"Permit NDP type 134", kIn6, 12, kPermit, 0, 4},
    {"Permit NDP type 135", kOut6, 12, kPermit, 0, 3},
    {"Permit NDP type 135", kIn6, 12, kPermit, 0, 3},
    {"Permit NDP type 136", kOut6, 12, kPermit, 0, 3},
    {"Permit NDP type 136", kIn6, 12, kPermit, 0, 3},
    {"Permit NDP type 137", kIn6, 12, kPermit, 0, 4},
    {"Block all outbound (IPv4)", kOut4, 0, kBlock, 0, 0},
    {"Block all inbound (IPv4)", kIn4, 0, kBlock, 0, 0},
    {"Block all outbound (IPv6)", kOut6, 0, kBlock, 0, 0},
    {"Block all inbound (IPv6)", kIn6, 0, kBlock, 0, 0},
};

std::vector<expectedFilter> concat(std::initializer_list<std::vector<expectedFilter>> parts) {
  std::vector<expectedFilter> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

WfpFilterCondition cond(const WfpGuid& field, WfpValue value,
                        WfpMatchType match = WfpMatchType::kEqual) {
  return {field, match, std::move(value)};
}

class RulesTest : public FirewallTest {
 protected:
  // Call after a successful enable. A failed ASSERT leaves only this helper, not the test that
  // called it, so lines after the call still run.
  void expectFilters(const std::vector<expectedFilter>& expected) {
    std::vector<WfpFilter> filters = sim_.Filters();
    // Has to come before the loop, which indexes expected by the filter's position and would run
    // past its end if the engine held more filters.
    ASSERT_EQ(filters.size(), expected.size()) << ::testing::PrintToString(filterNames());
    ASSERT_EQ(sim_.Providers().size(), 1u);
    ASSERT_EQ(sim_.Sublayers().size(), 1u);
    const WfpGuid provider = sim_.Providers()[0].providerKey;
    const WfpGuid sublayer = sim_.Sublayers()[0].subLayerKey;
    for (size_t i = 0; i < filters.size(); ++i) {
      const WfpFilter& f = filters[i];
      const expectedFilter& e = expected[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(Utf16ToUtf8(f.displayData.name), e.name);
      EXPECT_EQ(f.displayData.description, u"");
      EXPECT_EQ(f.layerKey, e.layer);
      EXPECT_EQ(f.weight, WfpValue::Uint8(e.weight));
      EXPECT_EQ(f.action.type, e.action);
      EXPECT_EQ(f.flags, e.flags);
      EXPECT_EQ(f.filterConditions.size(), e.conditions);
      EXPECT_EQ(f.providerKey, provider);
      EXPECT_EQ(f.subLayerKey, sublayer);
      EXPECT_TRUE(f.providerData.empty());
      EXPECT_TRUE(f.filterKey.IsZero());
    }
  }

  // Returns a reference into the caller's vector, which must outlive its use. When nothing
  // matches, the failure is recorded and the first filter is returned so that the test can go on;
  // hence the vector must not be empty.
  const WfpFilter& filterNamed(const std::vector<WfpFilter>& filters, const std::string& name,
                               const WfpGuid& layer) {
    for (const auto& f : filters)
      if (Utf16ToUtf8(f.displayData.name) == name && f.layerKey == layer) return f;
    ADD_FAILURE() << "no filter " << name;
    return filters.front();
  }
};

TEST_F(RulesTest, RestrictedWithServersOfBothFamiliesAddsEveryGroupInOrder) {
  ASSERT_TRUE(EnableFirewall(kTunnelLuid, false, {dns("10.64.0.1"), dns("fd00::53")}).ok());
  expectFilters(concat({kServiceFilters, kDnsFilters, kRestrictingFilters}));

  const platform::WfpProvider provider = sim_.Providers()[0];
  EXPECT_EQ(provider.displayData, (platform::WfpDisplayData{u"WireGuard", u"WireGuard provider"}));
  EXPECT_EQ(provider.flags, 0u);
  EXPECT_FALSE(provider.serviceName.has_value());
  const platform::WfpSublayer sublayer = sim_.Sublayers()[0];
  EXPECT_EQ(sublayer.displayData,
            (platform::WfpDisplayData{u"WireGuard filters", u"Permissive and blocking filters"}));
  EXPECT_EQ(sublayer.providerKey, provider.providerKey);
  EXPECT_EQ(sublayer.weight, 0xFFFF);
  EXPECT_EQ(sublayer.flags, 0u);
}

TEST_F(RulesTest, UnrestrictedAddsOnlyTheServiceFilters) {
  ASSERT_TRUE(EnableFirewall(kTunnelLuid, true, {dns("10.64.0.1")}).ok());
  expectFilters(kServiceFilters);
}

TEST_F(RulesTest, SessionIsDynamicAndWaitsWithoutLimit) {
  ASSERT_TRUE(EnableFirewall(kTunnelLuid, true, {}).ok());
  ASSERT_EQ(sim_.OpenSessions(), 1u);
  // Handle 1 is the first one the engine hands out, which holds because each test has a fresh
  // engine.
  auto session = sim_.SessionOf(platform::WfpEngineHandle{1});
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->displayData,
            (platform::WfpDisplayData{u"WireGuard", u"WireGuard dynamic session"}));
  // A dynamic session takes its objects with it when it ends, even if the process stops without
  // cleaning up. 0xFFFFFFFF milliseconds below means no limit on the wait for a transaction.
  EXPECT_EQ(session->flags, platform::kFwpmSessionFlagDynamic);
  EXPECT_EQ(session->txnWaitTimeoutInMSec, 0xFFFFFFFFu);
  EXPECT_TRUE(session->sessionKey.IsZero());
}

TEST_F(RulesTest, ConditionsOfTheServiceDhcpAndNdpFilters) {
  ASSERT_TRUE(EnableFirewall(kTunnelLuid, false, {}).ok());
  const std::vector<WfpFilter> filters = sim_.Filters();

  const WfpFilter& service = filters[0];
  ASSERT_EQ(service.filterConditions.size(), 2u);
  EXPECT_EQ(
      service.filterConditions[0],
      cond(platform::kConditionAleAppId, WfpValue::ByteBlob(platform::sim::SimWfp::AppIdOf(
                                             u"C:\\Program Files\\Orvel\\Orvel_wireguard.exe"))));
  // The descriptor's bytes are left to the identity tests; here only the field and the type count.
  EXPECT_EQ(service.filterConditions[1].fieldKey, platform::kConditionAleUserId);
  EXPECT_EQ(service.filterConditions[1].conditionValue.type,
            platform::WfpDataType::kSecurityDescriptor);

  const auto linkLocal = WfpValue::V6AddrMask(addressBytes("fe80::"), 10);
  // WFP joins conditions on the same field with OR and those on different fields with AND. So the
  // two remote addresses are alternatives, and either multicast group matches as long as the
  // protocol, both ports and the link-local source match too.
  EXPECT_THAT(filterNamed(filters, "Permit outbound DHCP request (IPv6)", kOut6).filterConditions,
              ElementsAre(cond(platform::kConditionIpProtocol, WfpValue::Uint8(17)),
                          cond(platform::kConditionIpRemoteAddress,
                               WfpValue::ByteArray16(addressBytes("ff02::1:2"))),
                          cond(platform::kConditionIpRemoteAddress,
                               WfpValue::ByteArray16(addressBytes("ff05::1:3"))),
                          cond(platform::kConditionIpRemotePort, WfpValue::Uint16(547)),
                          cond(platform::kConditionIpLocalAddress, linkLocal),
                          cond(platform::kConditionIpLocalPort, WfpValue::Uint16(546))));
  EXPECT_THAT(filterNamed(filters, "Permit outbound DHCP request (IPv4)", kOut4).filterConditions,
              ElementsAre(cond(platform::kConditionIpProtocol, WfpValue::Uint8(17)),
                          cond(platform::kConditionIpLocalPort, WfpValue::Uint16(68)),
                          cond(platform::kConditionIpRemotePort, WfpValue::Uint16(67)),
                          cond(platform::kConditionIpRemoteAddress, WfpValue::Uint32(0xFFFFFFFF))));
  EXPECT_THAT(filterNamed(filters, "Permit NDP type 134", kIn6).filterConditions,
              ElementsAre(cond(platform::kConditionIpProtocol, WfpValue::Uint8(58)),
                          cond(platform::kConditionIcmpType, WfpValue::Uint16(134)),
                          cond(platform::kConditionIcmpCode, WfpValue::Uint16(0)),
                          cond(platform::kConditionIpRemoteAddress, linkLocal)));
  // Matching on the loopback bit being set, not on equality, lets the filter match when other
  // flags are set too.
  EXPECT_THAT(filterNamed(filters, "Permit outbound on loopback (IPv4)", kOut4).filterConditions,
              ElementsAre(cond(platform::kConditionFlags, WfpValue::Uint32(1),
                               WfpMatchType::kFlagsAllSet)));
  EXPECT_THAT(
      filterNamed(filters, "Permit inbound IPv6 traffic on TUN", kIn6).filterConditions,
      ElementsAre(cond(platform::kConditionIpLocalInterface, WfpValue::Uint64(kTunnelLuid))));
}

// The DNS filters for one list of servers: which filters exist and the
// address conditions of the allow filters.
struct dnsCase {
  const char* what;
  std::vector<std::string> servers;
  std::vector<std::string> dnsFilterNames;
  // One value per server in list order; empty when no allow filter is expected for that family.
  std::vector<WfpValue> v4Addresses;
  std::vector<WfpValue> v6Addresses;
};

void PrintTo(const dnsCase& c, std::ostream* os) { *os << c.what; }

class DnsRulesTest : public RulesTest, public ::testing::WithParamInterface<dnsCase> {};

TEST_P(DnsRulesTest, AllowsExactlyTheListedServers) {
  const dnsCase& c = GetParam();
  std::vector<conf::IPAddress> servers;
  for (const auto& s : c.servers) servers.push_back(dns(s));
  ASSERT_TRUE(EnableFirewall(kTunnelLuid, false, servers).ok());

  std::vector<std::string> dnsNames;
  for (const auto& name : filterNames())
    if (name.find("DNS") != std::string::npos) dnsNames.push_back(name);
  EXPECT_EQ(dnsNames, c.dnsFilterNames);

  // With no allow filter this loop checks nothing; the comparison of names above covers that case.
  for (const auto& f : sim_.Filters()) {
    std::string name = Utf16ToUtf8(f.displayData.name);
    if (name.rfind("Allow DNS", 0) != 0) continue;
    SCOPED_TRACE(name);
    // The DNS set first, then one address condition per server.
    ASSERT_GE(f.filterConditions.size(), 3u);
    // UDP and TCP test the same field and so are alternatives, which lets one filter serve both.
    // The addresses that follow work the same way, so several servers share one filter per
    // direction.
    EXPECT_THAT(
        std::vector<WfpFilterCondition>(f.filterConditions.begin(), f.filterConditions.begin() + 3),
        ElementsAre(cond(platform::kConditionIpRemotePort, WfpValue::Uint16(53)),
                    cond(platform::kConditionIpProtocol, WfpValue::Uint8(17)),
                    cond(platform::kConditionIpProtocol, WfpValue::Uint8(6))));
    std::vector<WfpValue> addresses;
    for (size_t i = 3; i < f.filterConditions.size(); ++i) {
      EXPECT_EQ(f.filterConditions[i].fieldKey, platform::kConditionIpRemoteAddress);
      addresses.push_back(f.filterConditions[i].conditionValue);
    }
    bool v4 = name.find("IPv4") != std::string::npos;
    EXPECT_EQ(addresses, v4 ? c.v4Addresses : c.v6Addresses);
  }
}

// The four blocks come with each non-empty list below, also for a family without a server, so IPv6
// lookups stay blocked when only IPv4 servers are given.
const std::vector<std::string> kBlockDnsNames = {
    "Block DNS outbound (IPv4)", "Block DNS inbound (IPv4)", "Block DNS outbound (IPv6)",
    "Block DNS inbound (IPv6)"};

std::vector<std::string> with(std::vector<std::string> names, std::vector<std::string> more) {
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DnsRulesTest,
    ::testing::Values(
        dnsCase{"BothFamilies",
                {"10.64.0.1", "fd00::53"},
                with(kBlockDnsNames, {"Allow DNS outbound (IPv4)", "Allow DNS inbound (IPv4)",
                                      "Allow DNS outbound (IPv6)", "Allow DNS inbound (IPv6)"}),
                {WfpValue::Uint32(0x0A400001)},
                {WfpValue::ByteArray16(addressBytes("fd00::53"))}},
        dnsCase{"OnlyIPv4",
                {"192.0.2.1"},
                with(kBlockDnsNames, {"Allow DNS outbound (IPv4)", "Allow DNS inbound (IPv4)"}),
                {WfpValue::Uint32(0xC0000201)},
                {}},
        dnsCase{"ThreeIPv4InListOrder",
                {"192.0.2.1", "10.0.0.53", "1.1.1.1"},
                with(kBlockDnsNames, {"Allow DNS outbound (IPv4)", "Allow DNS inbound (IPv4)"}),
                {WfpValue::Uint32(0xC0000201), WfpValue::Uint32(0x0A000035),
                 WfpValue::Uint32(0x01010101)},
                {}},
        dnsCase{"ZoneIsIgnored",
                {"fe80::1%3"},
                with(kBlockDnsNames, {"Allow DNS outbound (IPv6)", "Allow DNS inbound (IPv6)"}),
                {},
                {WfpValue::ByteArray16(addressBytes("fe80::1"))}},
        dnsCase{"MappedIPv4IsIPv6",
                {"::ffff:192.0.2.1"},
                with(kBlockDnsNames, {"Allow DNS outbound (IPv6)", "Allow DNS inbound (IPv6)"}),
                {},
                {WfpValue::ByteArray16(addressBytes("::ffff:192.0.2.1"))}},
        dnsCase{"EmptyListAddsNoDnsFilter", {}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(RulesTest, ServerOfNoKnownFamilyIsSkipped) {
  // The order is fixed: the session first, then the provider and sublayer, then the filters that
  // refer to them. The test holds the handle and closes it itself.
  auto session = createWfpSession(sim_);
  ASSERT_TRUE(session.ok());
  auto objects = registerBaseObjects(sim_, *session);
  ASSERT_TRUE(objects.ok());
  std::vector<dnsServerAddress> servers = dnsServerAddresses({dns("10.64.0.1")});
  // Family 0 is neither 2 nor 23. Placed first, it also shows that skipping it does not end the
  // walk over the servers.
  servers.insert(servers.begin(), dnsServerAddress{0, {}});
  ASSERT_TRUE(blockDNS(servers, sim_, *session, *objects, 15, 14).ok());
  std::vector<std::string> names = filterNames();
  EXPECT_EQ(names, with(kBlockDnsNames, {"Allow DNS outbound (IPv4)", "Allow DNS inbound (IPv4)"}));
  for (const auto& f : sim_.Filters()) {
    if (Utf16ToUtf8(f.displayData.name).rfind("Allow", 0) == 0) {
      EXPECT_EQ(f.filterConditions.size(), 4u);
    }
  }
  (void)sim_.EngineClose(*session);
}

TEST_F(RulesTest, BlockDnsRefusesAnAllowWeightNotAboveTheDenyWeight) {
  auto session = createWfpSession(sim_);
  ASSERT_TRUE(session.ok());
  auto objects = registerBaseObjects(sim_, *session);
  ASSERT_TRUE(objects.ok());
  // Equal weights are refused as well as a lower one: at 14 and 14 the allow would not be sure to
  // win over the block.
  for (auto [allow, deny] : {std::pair<uint8_t, uint8_t>{14, 14}, {13, 14}}) {
    Status status =
        blockDNS(dnsServerAddresses({dns("10.64.0.1")}), sim_, *session, *objects, allow, deny);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Message(), "The allow weight must be greater than the deny weight");
    // The refusal comes from a check of the arguments, not from an engine call, so it carries no
    // Windows code.
    EXPECT_FALSE(FindWindowsCode(status.error()).has_value());
  }
  // The refusal has to come before the first filter is added, or blocks could be left behind
  // without their allows.
  EXPECT_THAT(sim_.Filters(), IsEmpty());
  (void)sim_.EngineClose(*session);
}

}  // namespace
}  // namespace orvel::firewall
