/*
 * Translates IP Helper structures to and from the simulated stack's row types and keeps no state
 * between calls. The Read functions build a platform row, which the exported calls send to the
 * system process; the Write functions turn its answers into Windows rows. Each Write function
 * first zeroes its whole target, so the target may be uninitialised and whatever is not assigned
 * afterwards stays zero. Routes and addresses share one pair of functions for their socket
 * addresses.
 */
#include "standins/iphlpapi/iphlpapi_decode.h"

#include <algorithm>
#include <cstring>

#include "base/utf.h"

namespace orvel::standin {

// Null gives an empty string, so null and empty text look the same afterwards. Other input must
// end in a zero, the loop's only stop. On Windows wchar_t is 16 bits wide, so the cast keeps each
// UTF-16 unit whole and a surrogate pair crosses as two units.
std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  std::u16string wide;
  for (; *text != 0; ++text) wide.push_back(static_cast<char16_t>(*text));
  return Utf16ToUtf8(wide);
}

// Carries the family, the address and the IPv6 scope; port and flow information are dropped, so a
// round trip returns them as zero. A family other than AF_INET or AF_INET6 keeps only its number.
platform::SocketAddress ReadSocketAddress(const SOCKADDR_INET& address) {
  platform::SocketAddress out;
  out.family = address.si_family;
  if (address.si_family == AF_INET) {
    std::memcpy(out.bytes.data(), &address.Ipv4.sin_addr.s_addr, 4);
  } else if (address.si_family == AF_INET6) {
    std::memcpy(out.bytes.data(), address.Ipv6.sin6_addr.s6_addr, 16);
    out.scope_id = address.Ipv6.sin6_scope_id;
  }
  return out;
}

void WriteSocketAddress(const platform::SocketAddress& address, SOCKADDR_INET* out) {
  // SOCKADDR_INET is a union, so the clearing must come before any member is set. It also leaves
  // zero the bytes an IPv4 address does not reach.
  std::memset(out, 0, sizeof *out);
  out->si_family = address.family;
  if (address.family == AF_INET) {
    out->Ipv4.sin_family = AF_INET;
    std::memcpy(&out->Ipv4.sin_addr.s_addr, address.bytes.data(), 4);
  } else if (address.family == AF_INET6) {
    out->Ipv6.sin6_family = AF_INET6;
    std::memcpy(out->Ipv6.sin6_addr.s6_addr, address.bytes.data(), 16);
    out->Ipv6.sin6_scope_id = address.scope_id;
  }
}

platform::RouteRow ReadRoute(const MIB_IPFORWARD_ROW2& row) {
  platform::RouteRow out;
  out.interface_luid = row.InterfaceLuid.Value;
  out.interface_index = row.InterfaceIndex;
  out.destination.prefix = ReadSocketAddress(row.DestinationPrefix.Prefix);
  out.destination.prefix_length = row.DestinationPrefix.PrefixLength;
  out.next_hop = ReadSocketAddress(row.NextHop);
  out.site_prefix_length = row.SitePrefixLength;
  out.valid_lifetime = row.ValidLifetime;
  out.preferred_lifetime = row.PreferredLifetime;
  out.metric = row.Metric;
  out.protocol = row.Protocol;
  // A BOOLEAN is a byte, and any nonzero value counts as true: 2 becomes true here, and WriteRoute
  // gives it back as 1.
  out.loopback = row.Loopback != FALSE;
  out.autoconfigure_address = row.AutoconfigureAddress != FALSE;
  out.publish = row.Publish != FALSE;
  out.immortal = row.Immortal != FALSE;
  out.age = row.Age;
  out.origin = row.Origin;
  return out;
}

void WriteRoute(const platform::RouteRow& row, MIB_IPFORWARD_ROW2* out) {
  std::memset(out, 0, sizeof *out);
  out->InterfaceLuid.Value = row.interface_luid;
  out->InterfaceIndex = row.interface_index;
  WriteSocketAddress(row.destination.prefix, &out->DestinationPrefix.Prefix);
  out->DestinationPrefix.PrefixLength = row.destination.prefix_length;
  WriteSocketAddress(row.next_hop, &out->NextHop);
  out->SitePrefixLength = row.site_prefix_length;
  out->ValidLifetime = row.valid_lifetime;
  out->PreferredLifetime = row.preferred_lifetime;
  out->Metric = row.metric;
  // C++ needs the cast to turn a number into the enumeration. It checks nothing, so the number
  // goes through whatever it is.
  out->Protocol = static_cast<NL_ROUTE_PROTOCOL>(row.protocol);
  out->Loopback = row.loopback;
  out->AutoconfigureAddress = row.autoconfigure_address;
  out->Publish = row.publish;
  out->Immortal = row.immortal;
  out->Age = row.age;
  out->Origin = static_cast<NL_ROUTE_ORIGIN>(row.origin);
}

platform::UnicastAddressRow ReadAddress(const MIB_UNICASTIPADDRESS_ROW& row) {
  platform::UnicastAddressRow out;
  out.address = ReadSocketAddress(row.Address);
  out.interface_luid = row.InterfaceLuid.Value;
  out.interface_index = row.InterfaceIndex;
  out.prefix_origin = row.PrefixOrigin;
  out.suffix_origin = row.SuffixOrigin;
  out.valid_lifetime = row.ValidLifetime;
  out.preferred_lifetime = row.PreferredLifetime;
  out.on_link_prefix_length = row.OnLinkPrefixLength;
  out.skip_as_source = row.SkipAsSource != FALSE;
  out.dad_state = row.DadState;
  // The row's own ScopeId is separate from the scope inside the socket address; both are carried,
  // neither derived from the other.
  out.scope_id = row.ScopeId.Value;
  out.creation_time_stamp = row.CreationTimeStamp.QuadPart;
  return out;
}

// Fills each element of the address table as well as the initialised entry. A member added here
// must be added to ReadAddress too, or it is lost when the program hands the row back.
void WriteAddress(const platform::UnicastAddressRow& row, MIB_UNICASTIPADDRESS_ROW* out) {
  std::memset(out, 0, sizeof *out);
  WriteSocketAddress(row.address, &out->Address);
  out->InterfaceLuid.Value = row.interface_luid;
  out->InterfaceIndex = row.interface_index;
  out->PrefixOrigin = static_cast<NL_PREFIX_ORIGIN>(row.prefix_origin);
  out->SuffixOrigin = static_cast<NL_SUFFIX_ORIGIN>(row.suffix_origin);
  out->ValidLifetime = row.valid_lifetime;
  out->PreferredLifetime = row.preferred_lifetime;
  out->OnLinkPrefixLength = row.on_link_prefix_length;
  out->SkipAsSource = row.skip_as_source;
  out->DadState = static_cast<NL_DAD_STATE>(row.dad_state);
  out->ScopeId.Value = row.scope_id;
  out->CreationTimeStamp.QuadPart = row.creation_time_stamp;
}

platform::IpInterfaceRow ReadIpInterface(const MIB_IPINTERFACE_ROW& row) {
  platform::IpInterfaceRow out;
  out.family = row.Family;
  out.interface_luid = row.InterfaceLuid.Value;
  out.interface_index = row.InterfaceIndex;
  out.max_reassembly_size = row.MaxReassemblySize;
  out.interface_identifier = row.InterfaceIdentifier;
  out.min_router_advertisement_interval = row.MinRouterAdvertisementInterval;
  out.max_router_advertisement_interval = row.MaxRouterAdvertisementInterval;
  out.advertising_enabled = row.AdvertisingEnabled != FALSE;
  out.forwarding_enabled = row.ForwardingEnabled != FALSE;
  out.weak_host_send = row.WeakHostSend != FALSE;
  out.weak_host_receive = row.WeakHostReceive != FALSE;
  out.use_automatic_metric = row.UseAutomaticMetric != FALSE;
  out.use_neighbor_unreachability_detection = row.UseNeighborUnreachabilityDetection != FALSE;
  out.managed_address_configuration_supported = row.ManagedAddressConfigurationSupported != FALSE;
  out.other_stateful_configuration_supported = row.OtherStatefulConfigurationSupported != FALSE;
  out.advertise_default_route = row.AdvertiseDefaultRoute != FALSE;
  out.router_discovery_behavior = row.RouterDiscoveryBehavior;
  out.dad_transmits = row.DadTransmits;
  out.base_reachable_time = row.BaseReachableTime;
  out.retransmit_time = row.RetransmitTime;
  out.path_mtu_discovery_timeout = row.PathMtuDiscoveryTimeout;
  out.link_local_address_behavior = row.LinkLocalAddressBehavior;
  out.link_local_address_timeout = row.LinkLocalAddressTimeout;
  // The index is the scope level in both arrays, so zone_indices needs room for at least
  // ScopeLevelCount entries.
  for (int i = 0; i < ScopeLevelCount; ++i) out.zone_indices[i] = row.ZoneIndices[i];
  out.site_prefix_length = row.SitePrefixLength;
  out.metric = row.Metric;
  out.nl_mtu = row.NlMtu;
  out.connected = row.Connected != FALSE;
  out.supports_wake_up_patterns = row.SupportsWakeUpPatterns != FALSE;
  out.supports_neighbor_discovery = row.SupportsNeighborDiscovery != FALSE;
  out.supports_router_discovery = row.SupportsRouterDiscovery != FALSE;
  out.reachable_time = row.ReachableTime;
  // The offload records are one byte of flag bits each.
  std::memcpy(&out.transmit_offload, &row.TransmitOffload, 1);
  std::memcpy(&out.receive_offload, &row.ReceiveOffload, 1);
  out.disable_default_routes = row.DisableDefaultRoutes != FALSE;
  return out;
}

// GetIpInterfaceEntry passes the same row it read the request from, so reading must be finished
// before this runs: the memset wipes the request.
void WriteIpInterface(const platform::IpInterfaceRow& row, MIB_IPINTERFACE_ROW* out) {
  std::memset(out, 0, sizeof *out);
  out->Family = row.family;
  out->InterfaceLuid.Value = row.interface_luid;
  out->InterfaceIndex = row.interface_index;
  out->MaxReassemblySize = row.max_reassembly_size;
  out->InterfaceIdentifier = row.interface_identifier;
  out->MinRouterAdvertisementInterval = row.min_router_advertisement_interval;
  out->MaxRouterAdvertisementInterval = row.max_router_advertisement_interval;
  out->AdvertisingEnabled = row.advertising_enabled;
  out->ForwardingEnabled = row.forwarding_enabled;
  out->WeakHostSend = row.weak_host_send;
  out->WeakHostReceive = row.weak_host_receive;
  out->UseAutomaticMetric = row.use_automatic_metric;
  out->UseNeighborUnreachabilityDetection = row.use_neighbor_unreachability_detection;
  out->ManagedAddressConfigurationSupported = row.managed_address_configuration_supported;
  out->OtherStatefulConfigurationSupported = row.other_stateful_configuration_supported;
  out->AdvertiseDefaultRoute = row.advertise_default_route;
  out->RouterDiscoveryBehavior =
      static_cast<NL_ROUTER_DISCOVERY_BEHAVIOR>(row.router_discovery_behavior);
  out->DadTransmits = row.dad_transmits;
  out->BaseReachableTime = row.base_reachable_time;
  out->RetransmitTime = row.retransmit_time;
  out->PathMtuDiscoveryTimeout = row.path_mtu_discovery_timeout;
  out->LinkLocalAddressBehavior =
      static_cast<NL_LINK_LOCAL_ADDRESS_BEHAVIOR>(row.link_local_address_behavior);
  out->LinkLocalAddressTimeout = row.link_local_address_timeout;
  for (int i = 0; i < ScopeLevelCount; ++i) out->ZoneIndices[i] = row.zone_indices[i];
  out->SitePrefixLength = row.site_prefix_length;
  out->Metric = row.metric;
  out->NlMtu = row.nl_mtu;
  out->Connected = row.connected;
  out->SupportsWakeUpPatterns = row.supports_wake_up_patterns;
  out->SupportsNeighborDiscovery = row.supports_neighbor_discovery;
  out->SupportsRouterDiscovery = row.supports_router_discovery;
  out->ReachableTime = row.reachable_time;
  // Copies the flag bits as one raw byte, the reverse of ReadIpInterface, so both directions must
  // keep the same size and bit order.
  std::memcpy(&out->TransmitOffload, &row.transmit_offload, 1);
  std::memcpy(&out->ReceiveOffload, &row.receive_offload, 1);
  out->DisableDefaultRoutes = row.disable_default_routes;
}

void WriteInterface(const platform::InterfaceRow& row, const platform::InterfaceGuid& guid,
                    MIB_IF_ROW2* out) {
  std::memset(out, 0, sizeof *out);
  out->InterfaceLuid.Value = row.interface_luid;
  out->InterfaceIndex = row.interface_index;
  // The GUID moves in its memory layout, not its printed order: on little-endian Windows a Data1
  // of 0x01020304 is the bytes 4, 3, 2, 1.
  std::memcpy(&out->InterfaceGuid, guid.bytes.data(), 16);
  const std::u16string alias = Utf8ToUtf16(row.alias);
  // Alias has IF_MAX_STRING_SIZE + 1 elements. Stopping at IF_MAX_STRING_SIZE keeps the last one
  // zero from the memset, so a longer alias is cut but still terminated.
  const size_t n = std::min<size_t>(alias.size(), IF_MAX_STRING_SIZE);
  for (size_t i = 0; i < n; ++i) out->Alias[i] = static_cast<wchar_t>(alias[i]);
  out->Mtu = row.mtu;
  out->OperStatus = static_cast<IF_OPER_STATUS>(row.oper_status);
  out->AdminStatus = NET_IF_ADMIN_STATUS_UP;
}

// Only these four members are carried. Null and empty texts both arrive empty, so the unchanged
// flags are all that can tell a text left out from one given as empty.
platform::DnsInterfaceSettings ReadDnsSettings(const DnsInterfaceSettings1& record) {
  platform::DnsInterfaceSettings out;
  out.version = record.Version;
  out.flags = record.Flags;
  out.name_server = Utf8(record.NameServer);
  out.search_list = Utf8(record.SearchList);
  return out;
}

}  // namespace orvel::standin
