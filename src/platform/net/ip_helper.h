// The IP Helper port (iphlpapi.dll): routes, unicast addresses, IP-interface
// rows, interface rows, adapter addresses, DNS settings and the two change
// notifications. One method per Windows call, in our own row types that keep
// the fields the tunnel reads and writes; the adapters only translate.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/net/address_family.h"
#include "platform/net/ip_helper_calls.h"
#include "platform/windows_errors.h"

namespace orvel::platform {

// IfOperStatusUp.
inline constexpr uint32_t kIfOperStatusUp = 1;
// The 32-bit lifetime that never runs out.
inline constexpr uint32_t kInfiniteLifetime = 0xffffffff;
// IpDadStatePreferred.
inline constexpr uint32_t kDadStatePreferred = 4;

// NL_ROUTE_PROTOCOL values: a route for the interface's own addresses and
// links, and a route set through the management API.
inline constexpr uint32_t kMibIpProtoLocal = 2;
inline constexpr uint32_t kMibIpProtoNetMgmt = 3;
// NL_ROUTE_ORIGIN.
inline constexpr uint32_t kNlroManual = 0;
inline constexpr uint32_t kNlroWellKnown = 1;
// NL_PREFIX_ORIGIN and NL_SUFFIX_ORIGIN.
inline constexpr uint32_t kIpPrefixOriginManual = 1;
inline constexpr uint32_t kIpPrefixOriginWellKnown = 2;
inline constexpr uint32_t kIpSuffixOriginManual = 1;
inline constexpr uint32_t kIpSuffixOriginLinkLayerAddress = 4;

// MIB_NOTIFICATION_TYPE.
inline constexpr uint32_t kNotificationParameterChange = 0;
inline constexpr uint32_t kNotificationAddRow = 1;
inline constexpr uint32_t kNotificationDeleteRow = 2;
inline constexpr uint32_t kNotificationInitial = 3;

// SOCKADDR_INET: the family and the address bytes in network order (4 used
// for IPv4, 16 for IPv6); the scope for IPv6.
struct SocketAddress {
  uint16_t family = kAfUnspec;
  std::array<uint8_t, 16> bytes{};
  uint32_t scope_id = 0;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// IP_ADDRESS_PREFIX.
struct AddressPrefix {
  SocketAddress prefix;
  uint8_t prefix_length = 0;
  friend bool operator==(const AddressPrefix&, const AddressPrefix&) = default;
};

// MIB_IPFORWARD_ROW2.
struct RouteRow {
  uint64_t interface_luid = 0;
  uint32_t interface_index = 0;
  AddressPrefix destination;
  SocketAddress next_hop;
  uint8_t site_prefix_length = 0;
  uint32_t valid_lifetime = 0;
  uint32_t preferred_lifetime = 0;
  uint32_t metric = 0;
  uint32_t protocol = 0;
  bool loopback = false;
  bool autoconfigure_address = false;
  bool publish = false;
  bool immortal = false;
  uint32_t age = 0;
  uint32_t origin = 0;
};

// MIB_UNICASTIPADDRESS_ROW.
struct UnicastAddressRow {
  SocketAddress address;
  uint64_t interface_luid = 0;
  uint32_t interface_index = 0;
  uint32_t prefix_origin = 0;
  uint32_t suffix_origin = 0;
  uint32_t valid_lifetime = 0;
  uint32_t preferred_lifetime = 0;
  uint8_t on_link_prefix_length = 0;
  bool skip_as_source = false;
  uint32_t dad_state = 0;
  uint32_t scope_id = 0;
  int64_t creation_time_stamp = 0;
};

// MIB_IPINTERFACE_ROW, every field, so a row read can be written back as it
// was apart from what the caller changed.
struct IpInterfaceRow {
  uint16_t family = kAfUnspec;
  uint64_t interface_luid = 0;
  uint32_t interface_index = 0;
  uint32_t max_reassembly_size = 0;
  uint64_t interface_identifier = 0;
  uint32_t min_router_advertisement_interval = 0;
  uint32_t max_router_advertisement_interval = 0;
  bool advertising_enabled = false;
  bool forwarding_enabled = false;
  bool weak_host_send = false;
  bool weak_host_receive = false;
  bool use_automatic_metric = false;
  bool use_neighbor_unreachability_detection = false;
  bool managed_address_configuration_supported = false;
  bool other_stateful_configuration_supported = false;
  bool advertise_default_route = false;
  uint32_t router_discovery_behavior = 0;
  uint32_t dad_transmits = 0;
  uint32_t base_reachable_time = 0;
  uint32_t retransmit_time = 0;
  uint32_t path_mtu_discovery_timeout = 0;
  uint32_t link_local_address_behavior = 0;
  uint32_t link_local_address_timeout = 0;
  std::array<uint32_t, 16> zone_indices{};
  uint32_t site_prefix_length = 0;
  uint32_t metric = 0;
  uint32_t nl_mtu = 0;
  bool connected = false;
  bool supports_wake_up_patterns = false;
  bool supports_neighbor_discovery = false;
  bool supports_router_discovery = false;
  uint32_t reachable_time = 0;
  uint8_t transmit_offload = 0;
  uint8_t receive_offload = 0;
  bool disable_default_routes = false;
};

// Whether Windows made the row itself (link-local and multicast routes, the
// routes of each address, the link-local address) rather than someone
// through the API. Such rows come and go with the interface and its
// addresses, so they are never something a program left behind.
inline bool MadeBySystem(const RouteRow& row) { return row.origin != kNlroManual; }
inline bool MadeBySystem(const UnicastAddressRow& row) {
  return row.prefix_origin != kIpPrefixOriginManual;
}

// The parts of MIB_IF_ROW2 the tunnel reads.
struct InterfaceRow {
  uint64_t interface_luid = 0;
  uint32_t interface_index = 0;
  std::string alias;  // UTF-8
  uint32_t mtu = 0;
  uint32_t oper_status = 0;
};

// One entry of an adapter's unicast address chain: the socket address as the
// system gave it (its raw bytes, `length` of them) and the prefix length.
struct AdapterUnicastAddress {
  int32_t length = 0;
  std::vector<uint8_t> sockaddr;
  uint8_t on_link_prefix_length = 0;
};

// One entry of IP_ADAPTER_ADDRESSES.
struct AdapterAddresses {
  uint64_t luid = 0;
  uint32_t oper_status = 0;
  bool has_friendly_name = false;
  std::string friendly_name;  // UTF-8
  std::vector<AdapterUnicastAddress> unicast;
};

// A GUID as its 16 bytes in memory order.
struct InterfaceGuid {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const InterfaceGuid&, const InterfaceGuid&) = default;
};

// DNS_INTERFACE_SETTINGS with the fields the tunnel sets; the texts are
// UTF-8 here and UTF-16 for the system.
inline constexpr uint32_t kDnsSettingNameServer = 0x2;
inline constexpr uint32_t kDnsSettingSearchList = 0x4;
inline constexpr uint32_t kDnsSettingIpv6 = 0x1;
struct DnsInterfaceSettings {
  uint32_t version = 0;
  uint64_t flags = 0;
  std::string name_server;
  std::string search_list;
};

// A system change-notification registration; 0 is none.
using NotificationHandle = uintptr_t;
// Called on a system thread; the row pointer is valid only during the call
// and may be null.
using IpInterfaceChangeCallback = std::function<void(const IpInterfaceRow* row, uint32_t type)>;
using RouteChangeCallback = std::function<void(const RouteRow* row, uint32_t type)>;

class IpHelper {
 public:
  virtual ~IpHelper() = default;

  // GetIpForwardTable2(family) with the table copied and FreeMibTable'd.
  virtual Result<std::vector<RouteRow>> GetIpForwardTable2(uint16_t family) = 0;
  // InitializeIpForwardEntry: a row with the system's defaults.
  virtual RouteRow InitializeIpForwardEntry() = 0;
  virtual Status CreateIpForwardEntry2(const RouteRow& row) = 0;
  virtual Status DeleteIpForwardEntry2(const RouteRow& row) = 0;

  // GetUnicastIpAddressTable(family), copied and freed.
  virtual Result<std::vector<UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t family) = 0;
  virtual UnicastAddressRow InitializeUnicastIpAddressEntry() = 0;
  virtual Status CreateUnicastIpAddressEntry(const UnicastAddressRow& row) = 0;
  virtual Status DeleteUnicastIpAddressEntry(const UnicastAddressRow& row) = 0;

  virtual IpInterfaceRow InitializeIpInterfaceEntry() = 0;
  // GetIpInterfaceEntry: `key` names the row by InterfaceLuid and Family.
  virtual Result<IpInterfaceRow> GetIpInterfaceEntry(const IpInterfaceRow& key) = 0;
  virtual Status SetIpInterfaceEntry(const IpInterfaceRow& row) = 0;

  // GetIfEntry2 with InterfaceLuid set.
  virtual Result<InterfaceRow> GetIfEntry2(uint64_t luid) = 0;
  // GetIfTable2: every interface of the machine, copied and FreeMibTable'd.
  virtual Result<std::vector<InterfaceRow>> GetIfTable2() = 0;
  // ConvertInterfaceAliasToLuid: the LUID of the interface whose alias is
  // `alias` (UTF-8).
  virtual Result<uint64_t> ConvertInterfaceAliasToLuid(const std::string& alias) = 0;

  // GetAdaptersAddresses(family, flags), the buffer starting at 15,000 bytes
  // and growing while the system answers ERROR_BUFFER_OVERFLOW.
  virtual Result<std::vector<AdapterAddresses>> GetAdaptersAddresses(uint16_t family,
                                                                     uint32_t flags) = 0;

  virtual Result<InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t luid) = 0;

  // ERROR_PROC_NOT_FOUND on systems without the function.
  virtual Status SetInterfaceDnsSettings(const InterfaceGuid& guid,
                                         const DnsInterfaceSettings& settings) = 0;
  // GetInterfaceDnsSettings with version 1 and `flags` (kDnsSettingIpv6
  // picks the family), the record copied and FreeInterfaceDnsSettings'd.
  // The system keeps the settings under the GUID's registry key, also once
  // the interface is gone. ERROR_PROC_NOT_FOUND on systems without it.
  virtual Result<DnsInterfaceSettings> GetInterfaceDnsSettings(const InterfaceGuid& guid,
                                                               uint64_t flags) = 0;

  // NotifyIpInterfaceChange / NotifyRouteChange2 with no caller context and
  // no initial notification. The callback runs until CancelMibChangeNotify2
  // returns.
  virtual Result<NotificationHandle> NotifyIpInterfaceChange(
      uint16_t family, IpInterfaceChangeCallback callback) = 0;
  virtual Result<NotificationHandle> NotifyRouteChange2(uint16_t family,
                                                        RouteChangeCallback callback) = 0;
  virtual Status CancelMibChangeNotify2(NotificationHandle handle) = 0;
};

// The system's IP Helper (on the host every call fails with
// ERROR_NOT_SUPPORTED). Lives for the whole process.
IpHelper& SystemIpHelper();

}  // namespace orvel::platform
