/*
 * Converts between the IP Helper's Windows records and the port's own rows. Routes, unicast
 * addresses, interface settings and DNS settings go both ways; interface and adapter listings are
 * only read. The socket address conversions at the top are the building block of the route and
 * address rows. FromWindows copies what it keeps, so its results outlive the system's memory,
 * while the DNS record made by ToWindows borrows its texts from the caller. Values are passed on
 * without validation, and a field handled in one direction only would be lost when a row is read,
 * changed and written back.
 */
#include "platform/net/win32/ip_helper_rows.h"

#include <cstring>

#include "platform/win32/wide_text.h"

namespace orvel::platform::win32 {

// The family decides which member of the union is read. For a family other than IPv4 and IPv6 only
// the family number is carried over. The port and the IPv6 flow information are not kept.
SocketAddress FromWindows(const SOCKADDR_INET& address) {
  SocketAddress out;
  out.family = address.si_family;
  if (address.si_family == AF_INET) {
    std::memcpy(out.bytes.data(), &address.Ipv4.sin_addr, 4);
  } else if (address.si_family == AF_INET6) {
    std::memcpy(out.bytes.data(), &address.Ipv6.sin6_addr, 16);
    // A link-local IPv6 address can exist on several links at once; without the scope it would not
    // say which one is meant.
    out.scope_id = address.Ipv6.sin6_scope_id;
  }
  return out;
}

SOCKADDR_INET ToWindows(const SocketAddress& address) {
  // Zeroed first, so the port, the flow information and the unused part of the union are zero
  // rather than leftovers.
  SOCKADDR_INET out{};
  out.si_family = address.family;
  if (address.family == AF_INET) {
    std::memcpy(&out.Ipv4.sin_addr, address.bytes.data(), 4);
  } else if (address.family == AF_INET6) {
    std::memcpy(&out.Ipv6.sin6_addr, address.bytes.data(), 16);
    out.Ipv6.sin6_scope_id = address.scope_id;
  }
  return out;
}

RouteRow FromWindows(const MIB_IPFORWARD_ROW2& row) {
  RouteRow out;
  out.interface_luid = row.InterfaceLuid.Value;
  out.interface_index = row.InterfaceIndex;
  out.destination.prefix = FromWindows(row.DestinationPrefix.Prefix);
  out.destination.prefix_length = row.DestinationPrefix.PrefixLength;
  out.next_hop = FromWindows(row.NextHop);
  out.site_prefix_length = row.SitePrefixLength;
  out.valid_lifetime = row.ValidLifetime;
  out.preferred_lifetime = row.PreferredLifetime;
  out.metric = row.Metric;
  // Enumerations travel as plain numbers, so a value this code has no name for survives the trip
  // in both directions.
  out.protocol = static_cast<uint32_t>(row.Protocol);
  // Windows flags of this kind are whole bytes in which any nonzero value means true; on the way
  // back, true is written as 1.
  out.loopback = row.Loopback != 0;
  out.autoconfigure_address = row.AutoconfigureAddress != 0;
  out.publish = row.Publish != 0;
  out.immortal = row.Immortal != 0;
  out.age = row.Age;
  out.origin = static_cast<uint32_t>(row.Origin);
  return out;
}

// Assigns each member of the record, so nothing the caller had put there remains, system defaults
// included.
void ToWindows(const RouteRow& row, MIB_IPFORWARD_ROW2* out) {
  // Both the LUID and the index are passed on. The system goes by the LUID when it is not zero and
  // by the index otherwise, so a row moved to another interface needs its LUID changed.
  out->InterfaceLuid.Value = row.interface_luid;
  out->InterfaceIndex = row.interface_index;
  out->DestinationPrefix.Prefix = ToWindows(row.destination.prefix);
  out->DestinationPrefix.PrefixLength = row.destination.prefix_length;
  out->NextHop = ToWindows(row.next_hop);
  out->SitePrefixLength = row.site_prefix_length;
  out->ValidLifetime = row.valid_lifetime;
  out->PreferredLifetime = row.preferred_lifetime;
  out->Metric = row.metric;
  out->Protocol = static_cast<NL_ROUTE_PROTOCOL>(row.protocol);
  out->Loopback = row.loopback;
  out->AutoconfigureAddress = row.autoconfigure_address;
  out->Publish = row.publish;
  out->Immortal = row.immortal;
  out->Age = row.age;
  out->Origin = static_cast<NL_ROUTE_ORIGIN>(row.origin);
}

UnicastAddressRow FromWindows(const MIB_UNICASTIPADDRESS_ROW& row) {
  UnicastAddressRow out;
  out.address = FromWindows(row.Address);
  out.interface_luid = row.InterfaceLuid.Value;
  out.interface_index = row.InterfaceIndex;
  out.prefix_origin = static_cast<uint32_t>(row.PrefixOrigin);
  out.suffix_origin = static_cast<uint32_t>(row.SuffixOrigin);
  out.valid_lifetime = row.ValidLifetime;
  out.preferred_lifetime = row.PreferredLifetime;
  out.on_link_prefix_length = row.OnLinkPrefixLength;
  out.skip_as_source = row.SkipAsSource != 0;
  out.dad_state = static_cast<uint32_t>(row.DadState);
  // The zone and level packed into the scope are taken together as one 32-bit number.
  out.scope_id = row.ScopeId.Value;
  out.creation_time_stamp = row.CreationTimeStamp.QuadPart;
  return out;
}

// The detection state, the scope and the time stamp are copied for completeness; the system
// determines them itself when an address is created.
void ToWindows(const UnicastAddressRow& row, MIB_UNICASTIPADDRESS_ROW* out) {
  out->Address = ToWindows(row.address);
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

IpInterfaceRow FromWindows(const MIB_IPINTERFACE_ROW& row) {
  // The two offload fields are sets of bit fields that are copied below as one raw byte each.
  // Should a header make them larger, the build stops here instead of bits being dropped.
  static_assert(sizeof(row.TransmitOffload) == 1 && sizeof(row.ReceiveOffload) == 1);
  IpInterfaceRow out;
  out.family = row.Family;
  out.interface_luid = row.InterfaceLuid.Value;
  out.interface_index = row.InterfaceIndex;
  out.max_reassembly_size = row.MaxReassemblySize;
  out.interface_identifier = row.InterfaceIdentifier;
  out.min_router_advertisement_interval = row.MinRouterAdvertisementInterval;
  out.max_router_advertisement_interval = row.MaxRouterAdvertisementInterval;
  out.advertising_enabled = row.AdvertisingEnabled != 0;
  out.forwarding_enabled = row.ForwardingEnabled != 0;
  out.weak_host_send = row.WeakHostSend != 0;
  out.weak_host_receive = row.WeakHostReceive != 0;
  out.use_automatic_metric = row.UseAutomaticMetric != 0;
  out.use_neighbor_unreachability_detection = row.UseNeighborUnreachabilityDetection != 0;
  out.managed_address_configuration_supported = row.ManagedAddressConfigurationSupported != 0;
  out.other_stateful_configuration_supported = row.OtherStatefulConfigurationSupported != 0;
  out.advertise_default_route = row.AdvertiseDefaultRoute != 0;
  out.router_discovery_behavior = static_cast<uint32_t>(row.RouterDiscoveryBehavior);
  out.dad_transmits = row.DadTransmits;
  out.base_reachable_time = row.BaseReachableTime;
  out.retransmit_time = row.RetransmitTime;
  out.path_mtu_discovery_timeout = row.PathMtuDiscoveryTimeout;
  out.link_local_address_behavior = static_cast<uint32_t>(row.LinkLocalAddressBehavior);
  out.link_local_address_timeout = row.LinkLocalAddressTimeout;
  // The loop is bounded by our array, which therefore must not be longer than the system's
  // ZoneIndices.
  for (size_t i = 0; i < out.zone_indices.size(); ++i) out.zone_indices[i] = row.ZoneIndices[i];
  out.site_prefix_length = row.SitePrefixLength;
  out.metric = row.Metric;
  out.nl_mtu = row.NlMtu;
  out.connected = row.Connected != 0;
  out.supports_wake_up_patterns = row.SupportsWakeUpPatterns != 0;
  out.supports_neighbor_discovery = row.SupportsNeighborDiscovery != 0;
  out.supports_router_discovery = row.SupportsRouterDiscovery != 0;
  out.reachable_time = row.ReachableTime;
  // Copied as a raw byte because the bit fields have no single value to assign; ToWindows puts the
  // same bits back.
  std::memcpy(&out.transmit_offload, &row.TransmitOffload, 1);
  std::memcpy(&out.receive_offload, &row.ReceiveOffload, 1);
  out.disable_default_routes = row.DisableDefaultRoutes != 0;
  return out;
}

// Mirrors the reading direction field by field, including values the system only reports, such as
// connected and reachable_time. A row that was read can thus be changed in one field and handed
// back with the others intact.
void ToWindows(const IpInterfaceRow& row, MIB_IPINTERFACE_ROW* out) {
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
  // Here too our array sets the bound, so the system's array must have at least as many entries.
  for (size_t i = 0; i < row.zone_indices.size(); ++i) out->ZoneIndices[i] = row.zone_indices[i];
  out->SitePrefixLength = row.site_prefix_length;
  out->Metric = row.metric;
  out->NlMtu = row.nl_mtu;
  out->Connected = row.connected;
  out->SupportsWakeUpPatterns = row.supports_wake_up_patterns;
  out->SupportsNeighborDiscovery = row.supports_neighbor_discovery;
  out->SupportsRouterDiscovery = row.supports_router_discovery;
  out->ReachableTime = row.reachable_time;
  std::memcpy(&out->TransmitOffload, &row.transmit_offload, 1);
  std::memcpy(&out->ReceiveOffload, &row.receive_offload, 1);
  out->DisableDefaultRoutes = row.disable_default_routes;
}

// Keeps only a small part of the system's record; there is no conversion back, so the fields left
// out cannot be overwritten by mistake.
InterfaceRow FromWindows(const MIB_IF_ROW2& row) {
  InterfaceRow out;
  out.interface_luid = row.InterfaceLuid.Value;
  out.interface_index = row.InterfaceIndex;
  // The search for the terminator stops at the array's 257 characters, so a text without one is
  // taken whole and nothing beyond the array is read. The alias Ethernet gives a view of 8
  // characters.
  out.alias = FromWide(std::wstring_view(row.Alias, wcsnlen(row.Alias, IF_MAX_STRING_SIZE + 1)));
  out.mtu = row.Mtu;
  out.oper_status = static_cast<uint32_t>(row.OperStatus);
  return out;
}

// Walks the linked list that GetAdaptersAddresses left in its buffer, and within each adapter the
// list of its unicast addresses. A null start gives an empty result. Order is kept, and nothing in
// the result points back into the buffer.
std::vector<AdapterAddresses> FromWindows(const IP_ADAPTER_ADDRESSES* first) {
  std::vector<AdapterAddresses> out;
  for (const IP_ADAPTER_ADDRESSES* a = first; a != nullptr; a = a->Next) {
    AdapterAddresses entry;
    entry.luid = a->Luid.Value;
    entry.oper_status = static_cast<uint32_t>(a->OperStatus);
    // The flag keeps a missing name apart from one that is present but empty.
    if (a->FriendlyName != nullptr) {
      entry.has_friendly_name = true;
      entry.friendly_name = FromWide(a->FriendlyName);
    }
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      AdapterUnicastAddress address;
      // The length is recorded as reported even if no bytes are copied below, so it need not equal
      // the size of sockaddr.
      address.length = u->Address.iSockaddrLength;
      address.on_link_prefix_length = u->OnLinkPrefixLength;
      // The length is a signed number; without this test a negative one would turn the range below
      // backwards.
      if (u->Address.lpSockaddr != nullptr && u->Address.iSockaddrLength > 0) {
        const auto* raw = reinterpret_cast<const uint8_t*>(u->Address.lpSockaddr);
        // The address is kept as raw bytes, family and port included, unlike SocketAddress: 16
        // bytes for an IPv4 sockaddr_in, 28 for a sockaddr_in6.
        address.sockaddr.assign(raw, raw + u->Address.iSockaddrLength);
      }
      entry.unicast.push_back(std::move(address));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The two strings belong to the caller and serve as storage for the record's texts. They must
// outlive the record and must not be changed while it is in use.
DnsInterfaceSettingsRecord ToWindows(const DnsInterfaceSettings& settings,
                                     std::wstring& name_server, std::wstring& search_list) {
  name_server = ToWide(settings.name_server);
  search_list = ToWide(settings.search_list);
  DnsInterfaceSettingsRecord record{};
  record.Version = settings.version;
  record.Flags = settings.flags;
  // Taken only after both strings have their final contents, since assigning to a string may move
  // its characters and leave an earlier pointer dangling.
  record.NameServer = name_server.data();
  record.SearchList = search_list.data();
  return record;
}

// Only copies the texts; the record and its memory stay with whoever obtained them and still have
// to be released there.
DnsInterfaceSettings FromWindows(const DnsInterfaceSettingsRecord& record) {
  DnsInterfaceSettings out;
  out.version = record.Version;
  out.flags = record.Flags;
  // A null pointer means the record carries no such text, and the string is then left as
  // constructed.
  if (record.NameServer != nullptr) out.name_server = FromWide(record.NameServer);
  if (record.SearchList != nullptr) out.search_list = FromWide(record.SearchList);
  return out;
}

}  // namespace orvel::platform::win32
