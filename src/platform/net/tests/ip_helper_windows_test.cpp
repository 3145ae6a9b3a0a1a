// The IP Helper adapter under Wine: the conversions to and from the Windows
// rows, and the read calls Wine implements against its loopback interface.
// Write calls are not made: Wine lacks several of them, and calling one ends
// the process.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/net/ip_helper.h"
#include "platform/net/win32/ip_helper_rows.h"

namespace orvel::platform::win32 {
namespace {

// Each conversion is checked against Windows rows filled by hand, in both
// directions, so a field swapped or dropped both ways cannot cancel out.
// Every number field gets a value of its own; the flags of a row are set in
// a few passes, flag i carrying bit `pass` of i + 1, so any two flags differ
// in some pass.
bool flag(int index, int pass) { return (((index + 1) >> pass) & 1) != 0; }

// Sixteen consecutive byte values, all different, so a byte that is shifted, swapped or dropped
// changes the comparison. Each address field of a row starts from its own value, such as 0xd0 for
// a route's destination and 0xe0 for its next hop, so exchanged addresses fail too.
std::array<uint8_t, 16> sequence(uint8_t first) {
  std::array<uint8_t, 16> bytes{};
  // The cast wraps past 0xff: sequence(0xfd) is fd fe ff 00 01 and so on up to 0c, while
  // sequence(0xf0) ends exactly at ff.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// Converts bare socket addresses in both directions. The row tests below rely on the same address
// layout for their prefix, next hop and address fields.
TEST(IpHelperRows, SocketAddressesOfBothFamilies) {
  SOCKADDR_INET v4{};
  v4.Ipv4.sin_family = AF_INET;
  // The port lies between the family and the address in sockaddr_in. A nonzero port makes a copy
  // from the wrong offset visible, because its bytes would turn up where 192 and 0 are expected.
  v4.Ipv4.sin_port = 0x1234;
  v4.Ipv4.sin_addr.S_un.S_un_b = {192, 0, 2, 7};
  const SocketAddress a = FromWindows(v4);
  EXPECT_EQ(a.family, kAfInet);
  // An IPv4 address takes the first four of the sixteen bytes, in the order it is written. The
  // other twelve are not compared here.
  EXPECT_EQ((std::array<uint8_t, 4>{a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]}),
            (std::array<uint8_t, 4>{192, 0, 2, 7}));
  EXPECT_EQ(a.scope_id, 0u);

  SOCKADDR_INET v6{};
  v6.Ipv6.sin6_family = AF_INET6;
  std::memcpy(&v6.Ipv6.sin6_addr, sequence(0xf0).data(), 16);
  v6.Ipv6.sin6_scope_id = 77;
  // The flow label field stands between the port and the address in sockaddr_in6. Giving it 99 and
  // the scope 77 shows that the scope id is read from its own field.
  v6.Ipv6.sin6_flowinfo = 99;
  const SocketAddress b = FromWindows(v6);
  EXPECT_EQ(b.family, kAfInet6);
  EXPECT_EQ(b.bytes, sequence(0xf0));
  EXPECT_EQ(b.scope_id, 77u);

  SocketAddress ours;
  ours.family = kAfInet6;
  ours.bytes = sequence(0x20);
  ours.scope_id = 5;
  const SOCKADDR_INET w = ToWindows(ours);
  EXPECT_EQ(w.si_family, AF_INET6);
  EXPECT_EQ(std::memcmp(&w.Ipv6.sin6_addr, sequence(0x20).data(), 16), 0);
  EXPECT_EQ(w.Ipv6.sin6_scope_id, 5u);
  // The source address was given no port, so the Windows form must come out with zero there and
  // not with leftover bytes.
  EXPECT_EQ(w.Ipv6.sin6_port, 0);
  SocketAddress ours4;
  ours4.family = kAfInet;
  // The remaining twelve bytes of the array become zero. All four octets are checked one by one
  // below, so a reversed byte order, which would give 2, 0, 64, 10, fails at the first check.
  ours4.bytes = {10, 64, 0, 2};
  const SOCKADDR_INET w4 = ToWindows(ours4);
  EXPECT_EQ(w4.si_family, AF_INET);
  EXPECT_EQ(w4.Ipv4.sin_addr.S_un.S_un_b.s_b1, 10);
  EXPECT_EQ(w4.Ipv4.sin_addr.S_un.S_un_b.s_b2, 64);
  EXPECT_EQ(w4.Ipv4.sin_addr.S_un.S_un_b.s_b3, 0);
  EXPECT_EQ(w4.Ipv4.sin_addr.S_un.S_un_b.s_b4, 2);
}

// The four flags of a route use indices 0 to 3, so the numbers 1 to 4 are spread over three bits.
// Pass 0 sets loopback and publish, pass 1 sets autoconfigure and publish, and pass 2 sets only
// immortal. With two passes the immortal flag would never be true.
TEST(IpHelperRows, RouteRowsFieldByField) {
  for (int pass = 0; pass < 3; ++pass) {
    // Adds the pass number to each failure message, which is needed to tell which combination of
    // flags was in use.
    SCOPED_TRACE(pass);
    MIB_IPFORWARD_ROW2 w{};
    // The value needs more than 32 bits. A conversion that cut it to 32 would yield 0x01000011 and
    // fail.
    w.InterfaceLuid.Value = 0x0006000001000011;
    w.InterfaceIndex = 12;
    w.DestinationPrefix.Prefix.si_family = AF_INET6;
    std::memcpy(&w.DestinationPrefix.Prefix.Ipv6.sin6_addr, sequence(0xd0).data(), 16);
    w.DestinationPrefix.Prefix.Ipv6.sin6_scope_id = 13;
    w.DestinationPrefix.PrefixLength = 14;
    w.NextHop.si_family = AF_INET6;
    std::memcpy(&w.NextHop.Ipv6.sin6_addr, sequence(0xe0).data(), 16);
    w.NextHop.Ipv6.sin6_scope_id = 16;
    w.SitePrefixLength = 17;
    w.ValidLifetime = 18;
    w.PreferredLifetime = 19;
    w.Metric = 20;
    // The cast puts an arbitrary distinct number into the enum field. The conversion must carry
    // the number through as it is and not map it to named cases.
    w.Protocol = static_cast<NL_ROUTE_PROTOCOL>(21);
    w.Loopback = flag(0, pass);
    w.AutoconfigureAddress = flag(1, pass);
    w.Publish = flag(2, pass);
    w.Immortal = flag(3, pass);
    w.Age = 22;
    w.Origin = static_cast<NL_ROUTE_ORIGIN>(3);

    const RouteRow r = FromWindows(w);
    EXPECT_EQ(r.interface_luid, 0x0006000001000011u);
    EXPECT_EQ(r.interface_index, 12u);
    EXPECT_EQ(r.destination.prefix.family, kAfInet6);
    EXPECT_EQ(r.destination.prefix.bytes, sequence(0xd0));
    EXPECT_EQ(r.destination.prefix.scope_id, 13u);
    EXPECT_EQ(r.destination.prefix_length, 14);
    EXPECT_EQ(r.next_hop.family, kAfInet6);
    EXPECT_EQ(r.next_hop.bytes, sequence(0xe0));
    EXPECT_EQ(r.next_hop.scope_id, 16u);
    EXPECT_EQ(r.site_prefix_length, 17);
    EXPECT_EQ(r.valid_lifetime, 18u);
    EXPECT_EQ(r.preferred_lifetime, 19u);
    EXPECT_EQ(r.metric, 20u);
    EXPECT_EQ(r.protocol, 21u);
    EXPECT_EQ(r.loopback, flag(0, pass));
    EXPECT_EQ(r.autoconfigure_address, flag(1, pass));
    EXPECT_EQ(r.publish, flag(2, pass));
    EXPECT_EQ(r.immortal, flag(3, pass));
    EXPECT_EQ(r.age, 22u);
    EXPECT_EQ(r.origin, 3u);

    // The way back starts from a row filled afresh, not from the result above. It uses IPv4 where
    // the first half used IPv6, so a pass through the loop covers both families.
    RouteRow ours;
    ours.interface_luid = 0x0006000002000031;
    ours.interface_index = 32;
    ours.destination.prefix.family = kAfInet;
    ours.destination.prefix.bytes = {10, 33, 0, 0};
    ours.destination.prefix_length = 16;
    ours.next_hop.family = kAfInet;
    ours.next_hop.bytes = {10, 33, 0, 34};
    ours.site_prefix_length = 35;
    ours.valid_lifetime = 36;
    ours.preferred_lifetime = 37;
    ours.metric = 38;
    ours.protocol = 39;
    ours.loopback = flag(0, pass);
    ours.autoconfigure_address = flag(1, pass);
    ours.publish = flag(2, pass);
    ours.immortal = flag(3, pass);
    ours.age = 40;
    ours.origin = 1;
    // The row starts zeroed, so a number the conversion forgets reads as 0 and differs from its
    // nonzero expected value. A forgotten flag shows in a pass where that flag is true.
    MIB_IPFORWARD_ROW2 o{};
    ToWindows(ours, &o);
    EXPECT_EQ(o.InterfaceLuid.Value, 0x0006000002000031u);
    EXPECT_EQ(o.InterfaceIndex, 32u);
    EXPECT_EQ(o.DestinationPrefix.Prefix.si_family, AF_INET);
    EXPECT_EQ(o.DestinationPrefix.Prefix.Ipv4.sin_addr.S_un.S_un_b.s_b2, 33);
    EXPECT_EQ(o.DestinationPrefix.PrefixLength, 16);
    EXPECT_EQ(o.NextHop.si_family, AF_INET);
    // The fourth octet tells the two addresses apart: it is 34 in the next hop and 0 in the
    // destination, though both begin with 10.33.
    EXPECT_EQ(o.NextHop.Ipv4.sin_addr.S_un.S_un_b.s_b4, 34);
    EXPECT_EQ(o.SitePrefixLength, 35);
    EXPECT_EQ(o.ValidLifetime, 36u);
    EXPECT_EQ(o.PreferredLifetime, 37u);
    EXPECT_EQ(o.Metric, 38u);
    EXPECT_EQ(static_cast<uint32_t>(o.Protocol), 39u);
    // Windows stores these flags as a byte-sized BOOLEAN. Comparing with 0 first turns the byte
    // into a bool, so any nonzero value counts as true.
    EXPECT_EQ(o.Loopback != 0, flag(0, pass));
    EXPECT_EQ(o.AutoconfigureAddress != 0, flag(1, pass));
    EXPECT_EQ(o.Publish != 0, flag(2, pass));
    EXPECT_EQ(o.Immortal != 0, flag(3, pass));
    EXPECT_EQ(o.Age, 40u);
    EXPECT_EQ(static_cast<uint32_t>(o.Origin), 1u);
  }
}

// This row has a single flag, skip_as_source, so two passes are enough: false in pass 0 and true
// in pass 1.
TEST(IpHelperRows, UnicastAddressRowsFieldByField) {
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    MIB_UNICASTIPADDRESS_ROW w{};
    w.Address.si_family = AF_INET6;
    std::memcpy(&w.Address.Ipv6.sin6_addr, sequence(0xfd).data(), 16);
    w.InterfaceLuid.Value = 51;
    w.InterfaceIndex = 52;
    // The three enum fields get 2, 4 and 3, so a prefix origin, suffix origin or
    // duplicate-detection state taken from another's place is noticed.
    w.PrefixOrigin = static_cast<NL_PREFIX_ORIGIN>(2);
    w.SuffixOrigin = static_cast<NL_SUFFIX_ORIGIN>(4);
    w.ValidLifetime = 53;
    w.PreferredLifetime = 54;
    w.OnLinkPrefixLength = 55;
    w.SkipAsSource = pass == 1;
    w.DadState = static_cast<NL_DAD_STATE>(3);
    w.ScopeId.Value = 56;
    // The time stamp is a LARGE_INTEGER, whose QuadPart is a signed 64-bit number. That is why it
    // is compared with a plain 57, while the unsigned lifetimes use suffixed constants.
    w.CreationTimeStamp.QuadPart = 57;

    const UnicastAddressRow r = FromWindows(w);
    EXPECT_EQ(r.address.family, kAfInet6);
    EXPECT_EQ(r.address.bytes, sequence(0xfd));
    EXPECT_EQ(r.interface_luid, 51u);
    EXPECT_EQ(r.interface_index, 52u);
    EXPECT_EQ(r.prefix_origin, 2u);
    EXPECT_EQ(r.suffix_origin, 4u);
    EXPECT_EQ(r.valid_lifetime, 53u);
    EXPECT_EQ(r.preferred_lifetime, 54u);
    EXPECT_EQ(r.on_link_prefix_length, 55);
    EXPECT_EQ(r.skip_as_source, pass == 1);
    EXPECT_EQ(r.dad_state, 3u);
    EXPECT_EQ(r.scope_id, 56u);
    EXPECT_EQ(r.creation_time_stamp, 57);

    UnicastAddressRow ours;
    ours.address.family = kAfInet;
    ours.address.bytes = {10, 64, 0, 2};
    ours.interface_luid = 61;
    ours.interface_index = 62;
    ours.prefix_origin = 1;
    ours.suffix_origin = 3;
    ours.valid_lifetime = 63;
    ours.preferred_lifetime = 64;
    ours.on_link_prefix_length = 24;
    ours.skip_as_source = pass == 1;
    // The constant of the portable interface must arrive in the Windows enum as the same number;
    // the check below casts the enum back to compare them.
    ours.dad_state = kDadStatePreferred;
    ours.scope_id = 65;
    ours.creation_time_stamp = 66;
    MIB_UNICASTIPADDRESS_ROW o{};
    ToWindows(ours, &o);
    EXPECT_EQ(o.Address.si_family, AF_INET);
    EXPECT_EQ(o.Address.Ipv4.sin_addr.S_un.S_un_b.s_b1, 10);
    EXPECT_EQ(o.Address.Ipv4.sin_addr.S_un.S_un_b.s_b4, 2);
    EXPECT_EQ(o.InterfaceLuid.Value, 61u);
    EXPECT_EQ(o.InterfaceIndex, 62u);
    EXPECT_EQ(static_cast<uint32_t>(o.PrefixOrigin), 1u);
    EXPECT_EQ(static_cast<uint32_t>(o.SuffixOrigin), 3u);
    EXPECT_EQ(o.ValidLifetime, 63u);
    EXPECT_EQ(o.PreferredLifetime, 64u);
    EXPECT_EQ(o.OnLinkPrefixLength, 24);
    EXPECT_EQ(o.SkipAsSource != 0, pass == 1);
    EXPECT_EQ(static_cast<uint32_t>(o.DadState), kDadStatePreferred);
    EXPECT_EQ(o.ScopeId.Value, 65u);
    EXPECT_EQ(o.CreationTimeStamp.QuadPart, 66);
  }
}

TEST(IpHelperRows, IpInterfaceRowsFieldByField) {
  // Fourteen flags: four passes tell them all apart.
  for (int pass = 0; pass < 4; ++pass) {
    // The numbers 1 to 14 need four bits. Index 7 carries 8, binary 1000, so that flag is true in
    // the last pass only.
    SCOPED_TRACE(pass);
    MIB_IPINTERFACE_ROW w{};
    w.Family = AF_INET6;
    w.InterfaceLuid.Value = 71;
    w.InterfaceIndex = 72;
    w.MaxReassemblySize = 73;
    w.InterfaceIdentifier = 74;
    w.MinRouterAdvertisementInterval = 75;
    w.MaxRouterAdvertisementInterval = 76;
    w.AdvertisingEnabled = flag(0, pass);
    w.ForwardingEnabled = flag(1, pass);
    w.WeakHostSend = flag(2, pass);
    w.WeakHostReceive = flag(3, pass);
    w.UseAutomaticMetric = flag(4, pass);
    w.UseNeighborUnreachabilityDetection = flag(5, pass);
    w.ManagedAddressConfigurationSupported = flag(6, pass);
    w.OtherStatefulConfigurationSupported = flag(7, pass);
    w.AdvertiseDefaultRoute = flag(8, pass);
    // The two behaviour enums get 2 and 1 here and 1 and 2 on the way back. An exchange of the two
    // therefore fails in either direction, and so does a fixed value.
    w.RouterDiscoveryBehavior = static_cast<NL_ROUTER_DISCOVERY_BEHAVIOR>(2);
    w.DadTransmits = 77;
    w.BaseReachableTime = 78;
    w.RetransmitTime = 79;
    w.PathMtuDiscoveryTimeout = 80;
    w.LinkLocalAddressBehavior = static_cast<NL_LINK_LOCAL_ADDRESS_BEHAVIOR>(1);
    w.LinkLocalAddressTimeout = 81;
    // Each of the sixteen entries gets its own number, 100 to 115, so a wrong index or a short
    // copy is caught. The other direction uses 200 to 215.
    for (ULONG i = 0; i < 16; ++i) w.ZoneIndices[i] = 100 + i;
    w.SitePrefixLength = 82;
    w.Metric = 83;
    w.NlMtu = 84;
    w.Connected = flag(9, pass);
    w.SupportsWakeUpPatterns = flag(10, pass);
    w.SupportsNeighborDiscovery = flag(11, pass);
    w.SupportsRouterDiscovery = flag(12, pass);
    w.ReachableTime = 85;
    // The offload fields are structures of one-bit members, so they are filled and read as a raw
    // byte with memcpy. 0x15 is 010101 and 0x2a is 101010 in binary: they share no bit and
    // together cover the low six. Swapped fields or a lost bit therefore change the result. The
    // second half exchanges the two values.
    const uint8_t transmit = 0x15, receive = 0x2a;
    std::memcpy(&w.TransmitOffload, &transmit, 1);
    std::memcpy(&w.ReceiveOffload, &receive, 1);
    w.DisableDefaultRoutes = flag(13, pass);

    const IpInterfaceRow r = FromWindows(w);
    EXPECT_EQ(r.family, kAfInet6);
    EXPECT_EQ(r.interface_luid, 71u);
    EXPECT_EQ(r.interface_index, 72u);
    EXPECT_EQ(r.max_reassembly_size, 73u);
    EXPECT_EQ(r.interface_identifier, 74u);
    EXPECT_EQ(r.min_router_advertisement_interval, 75u);
    EXPECT_EQ(r.max_router_advertisement_interval, 76u);
    EXPECT_EQ(r.advertising_enabled, flag(0, pass));
    EXPECT_EQ(r.forwarding_enabled, flag(1, pass));
    EXPECT_EQ(r.weak_host_send, flag(2, pass));
    EXPECT_EQ(r.weak_host_receive, flag(3, pass));
    EXPECT_EQ(r.use_automatic_metric, flag(4, pass));
    EXPECT_EQ(r.use_neighbor_unreachability_detection, flag(5, pass));
    EXPECT_EQ(r.managed_address_configuration_supported, flag(6, pass));
    EXPECT_EQ(r.other_stateful_configuration_supported, flag(7, pass));
    EXPECT_EQ(r.advertise_default_route, flag(8, pass));
    EXPECT_EQ(r.router_discovery_behavior, 2u);
    EXPECT_EQ(r.dad_transmits, 77u);
    EXPECT_EQ(r.base_reachable_time, 78u);
    EXPECT_EQ(r.retransmit_time, 79u);
    EXPECT_EQ(r.path_mtu_discovery_timeout, 80u);
    EXPECT_EQ(r.link_local_address_behavior, 1u);
    EXPECT_EQ(r.link_local_address_timeout, 81u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(r.zone_indices[i], 100 + i);
    EXPECT_EQ(r.site_prefix_length, 82u);
    EXPECT_EQ(r.metric, 83u);
    EXPECT_EQ(r.nl_mtu, 84u);
    EXPECT_EQ(r.connected, flag(9, pass));
    EXPECT_EQ(r.supports_wake_up_patterns, flag(10, pass));
    EXPECT_EQ(r.supports_neighbor_discovery, flag(11, pass));
    EXPECT_EQ(r.supports_router_discovery, flag(12, pass));
    EXPECT_EQ(r.reachable_time, 85u);
    EXPECT_EQ(r.transmit_offload, transmit);
    EXPECT_EQ(r.receive_offload, receive);
    EXPECT_EQ(r.disable_default_routes, flag(13, pass));

    // The numbers are those of the first half plus 100, except for the zone indices, the enums and
    // the offload bytes. As before, the row is built by hand and does not depend on what
    // FromWindows returned.
    IpInterfaceRow ours;
    ours.family = kAfInet;
    ours.interface_luid = 171;
    ours.interface_index = 172;
    ours.max_reassembly_size = 173;
    ours.interface_identifier = 174;
    ours.min_router_advertisement_interval = 175;
    ours.max_router_advertisement_interval = 176;
    ours.advertising_enabled = flag(0, pass);
    ours.forwarding_enabled = flag(1, pass);
    ours.weak_host_send = flag(2, pass);
    ours.weak_host_receive = flag(3, pass);
    ours.use_automatic_metric = flag(4, pass);
    ours.use_neighbor_unreachability_detection = flag(5, pass);
    ours.managed_address_configuration_supported = flag(6, pass);
    ours.other_stateful_configuration_supported = flag(7, pass);
    ours.advertise_default_route = flag(8, pass);
    ours.router_discovery_behavior = 1;
    ours.dad_transmits = 177;
    ours.base_reachable_time = 178;
    ours.retransmit_time = 179;
    ours.path_mtu_discovery_timeout = 180;
    ours.link_local_address_behavior = 2;
    ours.link_local_address_timeout = 181;
    for (uint32_t i = 0; i < 16; ++i) ours.zone_indices[i] = 200 + i;
    ours.site_prefix_length = 182;
    ours.metric = 183;
    ours.nl_mtu = 184;
    ours.connected = flag(9, pass);
    ours.supports_wake_up_patterns = flag(10, pass);
    ours.supports_neighbor_discovery = flag(11, pass);
    ours.supports_router_discovery = flag(12, pass);
    ours.reachable_time = 185;
    ours.transmit_offload = 0x2a;
    ours.receive_offload = 0x15;
    ours.disable_default_routes = flag(13, pass);
    MIB_IPINTERFACE_ROW o{};
    ToWindows(ours, &o);
    EXPECT_EQ(o.Family, AF_INET);
    EXPECT_EQ(o.InterfaceLuid.Value, 171u);
    EXPECT_EQ(o.InterfaceIndex, 172u);
    EXPECT_EQ(o.MaxReassemblySize, 173u);
    EXPECT_EQ(o.InterfaceIdentifier, 174u);
    EXPECT_EQ(o.MinRouterAdvertisementInterval, 175u);
    EXPECT_EQ(o.MaxRouterAdvertisementInterval, 176u);
    EXPECT_EQ(o.AdvertisingEnabled != 0, flag(0, pass));
    EXPECT_EQ(o.ForwardingEnabled != 0, flag(1, pass));
    EXPECT_EQ(o.WeakHostSend != 0, flag(2, pass));
    EXPECT_EQ(o.WeakHostReceive != 0, flag(3, pass));
    EXPECT_EQ(o.UseAutomaticMetric != 0, flag(4, pass));
    EXPECT_EQ(o.UseNeighborUnreachabilityDetection != 0, flag(5, pass));
    EXPECT_EQ(o.ManagedAddressConfigurationSupported != 0, flag(6, pass));
    EXPECT_EQ(o.OtherStatefulConfigurationSupported != 0, flag(7, pass));
    EXPECT_EQ(o.AdvertiseDefaultRoute != 0, flag(8, pass));
    EXPECT_EQ(static_cast<uint32_t>(o.RouterDiscoveryBehavior), 1u);
    EXPECT_EQ(o.DadTransmits, 177u);
    EXPECT_EQ(o.BaseReachableTime, 178u);
    EXPECT_EQ(o.RetransmitTime, 179u);
    EXPECT_EQ(o.PathMtuDiscoveryTimeout, 180u);
    EXPECT_EQ(static_cast<uint32_t>(o.LinkLocalAddressBehavior), 2u);
    EXPECT_EQ(o.LinkLocalAddressTimeout, 181u);
    for (ULONG i = 0; i < 16; ++i) EXPECT_EQ(o.ZoneIndices[i], 200 + i);
    EXPECT_EQ(o.SitePrefixLength, 182u);
    EXPECT_EQ(o.Metric, 183u);
    EXPECT_EQ(o.NlMtu, 184u);
    EXPECT_EQ(o.Connected != 0, flag(9, pass));
    EXPECT_EQ(o.SupportsWakeUpPatterns != 0, flag(10, pass));
    EXPECT_EQ(o.SupportsNeighborDiscovery != 0, flag(11, pass));
    EXPECT_EQ(o.SupportsRouterDiscovery != 0, flag(12, pass));
    EXPECT_EQ(o.ReachableTime, 185u);
    // Takes the byte back out of each bit-field structure so that it can be compared as a number.
    uint8_t out_transmit = 0, out_receive = 0;
    std::memcpy(&out_transmit, &o.TransmitOffload, 1);
    std::memcpy(&out_receive, &o.ReceiveOffload, 1);
    EXPECT_EQ(out_transmit, 0x2a);
    EXPECT_EQ(out_receive, 0x15);
    EXPECT_EQ(o.DisableDefaultRoutes != 0, flag(13, pass));
  }
}

// Only the direction from Windows is exercised here: first a single interface row, then a linked
// list of adapters as GetAdaptersAddresses lays it out.
TEST(IpHelperRows, InterfaceRowsAndTheAdapterChain) {
  MIB_IF_ROW2 w{};
  w.InterfaceLuid.Value = 91;
  w.InterfaceIndex = 92;
  std::wcscpy(w.Alias, L"Ethernet \u00e9");
  // The description is another wide string in the same row. Giving it different text shows that
  // the alias is read from the right one.
  std::wcscpy(w.Description, L"not the alias");
  w.Mtu = 1493;
  w.OperStatus = IfOperStatusDormant;
  const InterfaceRow r = FromWindows(w);
  EXPECT_EQ(r.interface_luid, 91u);
  EXPECT_EQ(r.interface_index, 92u);
  // The alias must come out as UTF-8. U+00E9 is one wide character but two bytes, c3 a9, so a
  // conversion that merely narrowed each character would fail.
  EXPECT_EQ(r.alias, "Ethernet \xc3\xa9");
  EXPECT_EQ(r.mtu, 1493u);
  EXPECT_EQ(r.oper_status, static_cast<uint32_t>(IfOperStatusDormant));

  // Two adapters: the first with an IPv4 and an IPv6 address, the second
  // without a name or addresses.
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.S_un.S_un_b = {10, 0, 0, 9};
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  std::memcpy(&v6.sin6_addr, sequence(0xfe).data(), 16);
  v6.sin6_scope_id = 4;
  // The nodes are built from the tail forward so that each can point to one that already exists.
  // They are locals linked by raw pointers and must stay alive until FromWindows returns. The
  // zeroed Next of this node ends the address list.
  IP_ADAPTER_UNICAST_ADDRESS second_address{};
  second_address.Address.lpSockaddr = reinterpret_cast<LPSOCKADDR>(&v6);
  // The two lengths differ, 28 bytes for sockaddr_in6 and 16 for sockaddr_in, so a conversion that
  // assumed one size for every address would fail.
  second_address.Address.iSockaddrLength = sizeof v6;
  second_address.OnLinkPrefixLength = 64;
  IP_ADAPTER_UNICAST_ADDRESS first_address{};
  first_address.Next = &second_address;
  first_address.Address.lpSockaddr = reinterpret_cast<LPSOCKADDR>(&v4);
  first_address.Address.iSockaddrLength = sizeof v4;
  first_address.OnLinkPrefixLength = 24;
  // The name and the first address of this adapter stay null. The conversion has to accept both
  // and report no name and an empty address list.
  IP_ADAPTER_ADDRESSES second{};
  second.Luid.Value = 94;
  second.OperStatus = IfOperStatusDown;
  IP_ADAPTER_ADDRESSES first{};
  first.Next = &second;
  first.Luid.Value = 93;
  first.OperStatus = IfOperStatusUp;
  // FriendlyName is a pointer to non-const characters, so the text needs a writable array and not
  // a string literal.
  wchar_t name[] = L"Wi-Fi";
  first.FriendlyName = name;
  first.FirstUnicastAddress = &first_address;

  // The head pointer stands for the whole chain: the conversion follows Next and keeps the order.
  // The size is asserted next because the checks after it index both elements.
  const std::vector<AdapterAddresses> chain = FromWindows(&first);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].luid, 93u);
  EXPECT_EQ(chain[0].oper_status, static_cast<uint32_t>(IfOperStatusUp));
  EXPECT_TRUE(chain[0].has_friendly_name);
  EXPECT_EQ(chain[0].friendly_name, "Wi-Fi");
  ASSERT_EQ(chain[0].unicast.size(), 2u);
  EXPECT_EQ(chain[0].unicast[0].length, static_cast<int32_t>(sizeof v4));
  EXPECT_EQ(chain[0].unicast[0].on_link_prefix_length, 24);
  // The size must be right before memcmp reads that many bytes from the vector. The address is
  // kept as the raw Windows bytes, family and port included, and not as a SocketAddress.
  ASSERT_EQ(chain[0].unicast[0].sockaddr.size(), sizeof v4);
  EXPECT_EQ(std::memcmp(chain[0].unicast[0].sockaddr.data(), &v4, sizeof v4), 0);
  EXPECT_EQ(chain[0].unicast[1].length, static_cast<int32_t>(sizeof v6));
  EXPECT_EQ(chain[0].unicast[1].on_link_prefix_length, 64);
  ASSERT_EQ(chain[0].unicast[1].sockaddr.size(), sizeof v6);
  EXPECT_EQ(std::memcmp(chain[0].unicast[1].sockaddr.data(), &v6, sizeof v6), 0);
  EXPECT_EQ(chain[1].luid, 94u);
  EXPECT_EQ(chain[1].oper_status, static_cast<uint32_t>(IfOperStatusDown));
  // The flag, not the text, tells that an adapter came without a name.
  EXPECT_FALSE(chain[1].has_friendly_name);
  EXPECT_TRUE(chain[1].unicast.empty());
}

TEST(IpHelperRows, DnsSettingsRecord) {
  DnsInterfaceSettings settings;
  settings.version = 1;
  settings.flags = kDnsSettingNameServer | kDnsSettingSearchList | kDnsSettingIpv6;
  settings.name_server = "fd00::1,fd00::2";
  settings.search_list = "corp.example";
  // The caller supplies these two strings and keeps them alive while it reads the record, whose
  // text members are bare pointers.
  std::wstring name_server, search_list;
  const DnsInterfaceSettingsRecord record = ToWindows(settings, name_server, search_list);
  EXPECT_EQ(record.Version, 1u);
  // The expected value is written as a number, so the three constants must together fill exactly
  // the low three bits of the Windows flags word.
  EXPECT_EQ(record.Flags, 0x7u);
  // Building a std::wstring from a null pointer is undefined, so the test stops here if the
  // pointer is missing. The same holds for the search list.
  ASSERT_NE(record.NameServer, nullptr);
  EXPECT_EQ(std::wstring(record.NameServer), L"fd00::1,fd00::2");
  ASSERT_NE(record.SearchList, nullptr);
  EXPECT_EQ(std::wstring(record.SearchList), L"corp.example");
  // Settings the test leaves alone must reach Windows as null pointers and zeros, not as pointers
  // to empty text.
  EXPECT_EQ(record.Domain, nullptr);
  EXPECT_EQ(record.RegistrationEnabled, 0u);
  EXPECT_EQ(record.RegisterAdapterName, 0u);
  EXPECT_EQ(record.EnableLLMNR, 0u);
  EXPECT_EQ(record.QueryAdapterName, 0u);
  EXPECT_EQ(record.ProfileNameServer, nullptr);
}

// Calls the real system. The loopback interface is found through its address, and its LUID is then
// the key for every later lookup, so the different calls are checked against each other. Each
// result is asserted to be ok before its value is used.
TEST(IpHelperWine, ReadCallsSeeTheLoopbackInterface) {
  IpHelper& ip = SystemIpHelper();
  auto routes = ip.GetIpForwardTable2(kAfInet);
  ASSERT_TRUE(routes.ok()) << routes.error().Message();
  auto addresses = ip.GetUnicastIpAddressTable(kAfUnspec);
  ASSERT_TRUE(addresses.ok()) << addresses.error().Message();
  // Zero means not found. Any IPv4 address beginning with 127 identifies the interface, and the
  // assertion after the loop stops the test if there was none.
  uint64_t loopback = 0;
  for (const UnicastAddressRow& a : *addresses) {
    if (a.address.family == kAfInet && a.address.bytes[0] == 127) loopback = a.interface_luid;
  }
  ASSERT_NE(loopback, 0u);

  auto adapters = ip.GetAdaptersAddresses(kAfUnspec, 0);
  ASSERT_TRUE(adapters.ok()) << adapters.error().Message();
  bool found = false;
  for (const AdapterAddresses& a : *adapters) {
    // Other adapters depend on the machine, so nothing is expected of them.
    if (a.luid != loopback) continue;
    found = true;
    EXPECT_TRUE(a.has_friendly_name);
    bool has_127 = false;
    for (const AdapterUnicastAddress& u : a.unicast) {
      // The stated length and the number of bytes held must agree. Together with the length test
      // on the next line this keeps the reads at 0 and 4 inside the vector.
      ASSERT_EQ(u.sockaddr.size(), static_cast<size_t>(u.length));
      if (u.length >= 16 && u.sockaddr[0] == AF_INET && u.sockaddr[4] == 127) has_127 = true;
    }
    EXPECT_TRUE(has_127);
  }
  // Without this check the loop would pass silently when no adapter has the loopback LUID.
  EXPECT_TRUE(found);

  auto row = ip.GetIfEntry2(loopback);
  ASSERT_TRUE(row.ok()) << row.error().Message();
  EXPECT_EQ(row->interface_luid, loopback);
  EXPECT_GT(row->mtu, 0u);
  // The table of every interface has the same row.
  auto all = ip.GetIfTable2();
  ASSERT_TRUE(all.ok()) << all.error().Message();
  auto listed = std::find_if(all->begin(), all->end(),
                             [&](const InterfaceRow& r) { return r.interface_luid == loopback; });
  // The iterator is dereferenced below, which would be undefined at the end of the table.
  ASSERT_NE(listed, all->end());
  // Name and MTU are compared with the single-row answer and not with fixed values, so the test
  // does not depend on what Wine calls the interface.
  EXPECT_EQ(listed->alias, row->alias);
  EXPECT_EQ(listed->mtu, row->mtu);
  EXPECT_TRUE(ip.ConvertInterfaceLuidToGuid(loopback).ok());
  // A LUID expected to belong to no interface. The call must fail with an error that carries a
  // Windows code; which code it is stays open.
  auto unknown = ip.ConvertInterfaceLuidToGuid(0x00ff00000f000000);
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(unknown.error().WindowsCode().has_value());
}

}  // namespace
}  // namespace orvel::platform::win32
