// The stand-in IP Helper's reading of rows filled by hand the way the SDK
// declares them, without the program's conversions.
#include "standins/iphlpapi/iphlpapi_decode.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvel::standin {
namespace {

// Feeds Windows route, address, interface and DNS structures to the readers and compares what
// comes out with the values put in. The route and interface tests then pass the decoded row to the
// matching writer, so those two cover both directions. The tests share no state, and each keeps
// its rows in local variables. For the DNS record, the field offsets and size are also checked, at
// compile time.
TEST(IphlpapiDecodeTest, RoutesAndAddressesOfBothFamilies) {
  MIB_IPFORWARD_ROW2 v4{};
  // A LUID carries the interface type in its top 16 bits and an index in the 24 below: here type
  // 0x35 (53) and index 1.
  v4.InterfaceLuid.Value = 0x0035000001000000ull;
  v4.InterfaceIndex = 12;
  v4.DestinationPrefix.Prefix.si_family = AF_INET;
  v4.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr = htonl(0x0a000000);  // 10.0.0.0
  v4.DestinationPrefix.PrefixLength = 8;
  v4.NextHop.si_family = AF_INET;
  v4.Metric = 5;
  v4.Protocol = static_cast<NL_ROUTE_PROTOCOL>(MIB_IPPROTO_NETMGMT);
  v4.ValidLifetime = 0xffffffff;
  v4.Origin = NlroManual;

  MIB_IPFORWARD_ROW2 v6{};
  v6.DestinationPrefix.Prefix.si_family = AF_INET6;
  v6.DestinationPrefix.Prefix.Ipv6.sin6_addr.s6_addr[0] = 0xfd;
  v6.DestinationPrefix.Prefix.Ipv6.sin6_scope_id = 7;
  v6.DestinationPrefix.PrefixLength = 64;
  v6.NextHop.si_family = AF_INET6;
  v6.NextHop.Ipv6.sin6_addr.s6_addr[15] = 1;
  v6.Immortal = TRUE;

  const platform::RouteRow r4 = ReadRoute(v4);
  EXPECT_EQ(r4.interface_luid, 0x0035000001000000ull);
  EXPECT_EQ(r4.interface_index, 12u);
  EXPECT_EQ(r4.destination.prefix.family, AF_INET);
  // The bytes stay as they lie in memory, so htonl(0x0a000000) gives 10 first on a little-endian
  // host too.
  EXPECT_EQ(r4.destination.prefix.bytes[0], 10);  // network order
  EXPECT_EQ(r4.destination.prefix.bytes[3], 0);
  EXPECT_EQ(r4.destination.prefix_length, 8);
  EXPECT_EQ(r4.metric, 5u);
  EXPECT_EQ(r4.protocol, uint32_t{MIB_IPPROTO_NETMGMT});
  EXPECT_EQ(r4.valid_lifetime, 0xffffffffu);
  EXPECT_EQ(r4.origin, uint32_t{NlroManual});

  const platform::RouteRow r6 = ReadRoute(v6);
  EXPECT_EQ(r6.destination.prefix.family, AF_INET6);
  EXPECT_EQ(r6.destination.prefix.bytes[0], 0xfd);
  EXPECT_EQ(r6.destination.prefix.scope_id, 7u);
  EXPECT_EQ(r6.next_hop.bytes[15], 1);
  EXPECT_TRUE(r6.immortal);

  // Written back for a table, the row reads as Windows would fill it.
  MIB_IPFORWARD_ROW2 again;
  // A non-zero fill exposes members the writer skips: an untouched Loopback would read 0xcc, not
  // FALSE.
  std::memset(&again, 0xcc, sizeof again);
  WriteRoute(r6, &again);
  // The family is read through the IPv6 member of the address union, where it overlaps si_family.
  EXPECT_EQ(again.DestinationPrefix.Prefix.Ipv6.sin6_family, AF_INET6);
  EXPECT_EQ(again.DestinationPrefix.Prefix.Ipv6.sin6_scope_id, 7u);
  EXPECT_EQ(again.NextHop.Ipv6.sin6_addr.s6_addr[15], 1);
  EXPECT_EQ(again.Immortal, TRUE);
  EXPECT_EQ(again.Loopback, FALSE);

  MIB_UNICASTIPADDRESS_ROW address{};
  address.Address.si_family = AF_INET;
  address.Address.Ipv4.sin_addr.s_addr = htonl(0xc0a80117);  // 192.168.1.23
  address.InterfaceLuid.Value = 99;
  address.OnLinkPrefixLength = 24;
  address.DadState = IpDadStatePreferred;
  address.PrefixOrigin = IpPrefixOriginManual;
  address.SuffixOrigin = IpSuffixOriginManual;
  address.ValidLifetime = 0xffffffff;
  const platform::UnicastAddressRow a = ReadAddress(address);
  EXPECT_EQ(a.address.bytes[0], 192);
  EXPECT_EQ(a.address.bytes[3], 23);
  EXPECT_EQ(a.interface_luid, 99u);
  EXPECT_EQ(a.on_link_prefix_length, 24);
  EXPECT_EQ(a.dad_state, uint32_t{IpDadStatePreferred});
  EXPECT_EQ(a.prefix_origin, uint32_t{IpPrefixOriginManual});
  EXPECT_EQ(a.valid_lifetime, 0xffffffffu);
}

TEST(IphlpapiDecodeTest, InterfaceRowKeepsEveryField) {
  MIB_IPINTERFACE_ROW row;
  // Clears the padding as well as the members, because the comparison at the end of this test
  // covers the whole structure.
  std::memset(&row, 0, sizeof row);
  row.Family = AF_INET6;
  row.InterfaceLuid.Value = 7;
  row.RouterDiscoveryBehavior = RouterDiscoveryDisabled;
  row.DadTransmits = 0;
  row.UseAutomaticMetric = FALSE;
  row.Metric = 5;
  row.NlMtu = 1420;
  row.SitePrefixLength = 64;
  // ScopeLevelCount is 16, so this fills the last zone index, which a copy loop stopping one short
  // would miss.
  row.ZoneIndices[ScopeLevelCount - 1] = 3;
  // The offload flags are bit-fields, so a raw byte sets a mixed pattern (0x5a is 01011010) that
  // shows lost or reordered bits.
  std::memset(&row.TransmitOffload, 0x5a, 1);
  row.DisableDefaultRoutes = TRUE;
  const platform::IpInterfaceRow read = ReadIpInterface(row);
  EXPECT_EQ(read.family, AF_INET6);
  EXPECT_EQ(read.router_discovery_behavior, uint32_t{RouterDiscoveryDisabled});
  EXPECT_EQ(read.metric, 5u);
  EXPECT_EQ(read.nl_mtu, 1420u);
  EXPECT_EQ(read.zone_indices[15], 3u);
  EXPECT_EQ(read.transmit_offload, 0x5a);
  EXPECT_TRUE(read.disable_default_routes);
  MIB_IPINTERFACE_ROW written;
  WriteIpInterface(read, &written);
  // The target starts uninitialised, so equality needs the writer to set every byte, padding
  // included.
  EXPECT_EQ(std::memcmp(&written, &row, sizeof row), 0);
}

TEST(IphlpapiDecodeTest, DnsSettingsRecord) {
  wchar_t servers[] = L"10.64.0.1,fd00::1";
  wchar_t search[] = L"corp.example";
  DnsInterfaceSettings1 record{};
  record.Version = 1;
  record.Flags = 0x2 | 0x4 | 0x1;  // name server, search list, IPv6
  record.NameServer = servers;
  record.SearchList = search;
  platform::DnsInterfaceSettings read = ReadDnsSettings(record);
  EXPECT_EQ(read.version, 1u);
  EXPECT_EQ(read.flags, 0x7u);
  EXPECT_EQ(read.name_server, "10.64.0.1,fd00::1");
  EXPECT_EQ(read.search_list, "corp.example");

  // The layout Microsoft publishes for version 1.
  static_assert(offsetof(DnsInterfaceSettings1, Flags) == 8);
  // NameServer and SearchList lie eight bytes apart, the size of one pointer in a 64-bit build.
  static_assert(offsetof(DnsInterfaceSettings1, NameServer) == 24);
  static_assert(offsetof(DnsInterfaceSettings1, SearchList) == 32);
  static_assert(sizeof(DnsInterfaceSettings1) == 64);

  // The flags still announce both lists, yet a null pointer must read as an empty string. Reusing
  // the result also shows that the earlier text does not linger.
  record.NameServer = nullptr;
  record.SearchList = nullptr;
  read = ReadDnsSettings(record);
  EXPECT_EQ(read.name_server, "");
  EXPECT_EQ(read.search_list, "");
}

}  // namespace
}  // namespace orvel::standin
