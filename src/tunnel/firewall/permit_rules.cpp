// The permit filters: the service's own traffic, and, when the tunnel takes
// all traffic, loopback, the tunnel adapter, DHCP and neighbour discovery.
#include <array>
#include <string>

#include "platform/net/wfp_keys.h"
#include "tunnel/firewall/filter_add.h"
#include "tunnel/firewall/firewall_error.h"
#include "tunnel/firewall/identity.h"
#include "tunnel/firewall/rules.h"

namespace orvel::firewall {
namespace {

using platform::WfpFilterCondition;
using platform::WfpMatchType;
using platform::WfpValue;

// The four ALE authorisation layers, in the order every group adds them.
struct layerName {
  // Display name of the filter; it plays no part in matching.
  const char* name;
  platform::WfpGuid layer;
};

// Packs 16-bit address groups high byte first, which is network order: 0xff05 becomes the bytes
// ff, 05. Groups left out at the end stay zero, so {0xfe80} gives fe, 80 and fourteen zero bytes.
// There is no "::" in the middle, so zeros between groups must be written out. More than eight
// groups would run past the array, which the constexpr constants below turn into a compile error.
constexpr std::array<uint8_t, 16> v6(std::initializer_list<uint16_t> groups) {
  std::array<uint8_t, 16> bytes{};
  size_t i = 0;
  for (uint16_t g : groups) {
    bytes[i++] = static_cast<uint8_t>(g >> 8);
    bytes[i++] = static_cast<uint8_t>(g);
  }
  return bytes;
}

// ff02::1:2 (All_DHCP_Relay_Agents_and_Servers), ff05::1:3 (All_DHCP_Servers),
// ff02::2 (all routers), fe80:: (link-local).
constexpr auto kDhcpRelayAgentsAndServers = v6({0xff02, 0, 0, 0, 0, 0, 1, 2});
constexpr auto kDhcpServers = v6({0xff05, 0, 0, 0, 0, 0, 1, 3});
constexpr auto kAllRouters = v6({0xff02, 0, 0, 0, 0, 0, 0, 2});
constexpr auto kLinkLocal = v6({0xfe80});
// Ten bits cover the first byte and the top two bits of the second, so the prefix matches fe80
// through febf as the first group.
constexpr uint8_t kLinkLocalPrefixLength = 10;

WfpValue linkLocalPrefix() { return WfpValue::V6AddrMask(kLinkLocal, kLinkLocalPrefixLength); }

// Adds one permit per entry, all with the same conditions. The entries mix IPv4 and IPv6 layers,
// so a caller may pass only conditions whose field and value type fit both families, such as
// flags, an interface or an identity. Address conditions differ between the families and go
// through addFilter directly. The first failure returns at once and leaves the filters already
// added to the surrounding transaction.
Status addForAllLayers(platform::Wfp& wfp, platform::WfpEngineHandle session,
                       const baseObjects& objects, uint8_t weight,
                       const std::array<layerName, 4>& filters,
                       const std::vector<WfpFilterCondition>& conditions, uint32_t flags = 0) {
  for (const layerName& f : filters) {
    ORVEL_RETURN_IF_ERROR(addFilter(wfp, session, objects, weight, f.name, f.layer,
                                    platform::kFwpActionPermit, conditions, flags));
  }
  return Ok();
}

}  // namespace

// Looks up both halves of the identity before adding anything, so a process without a service SID
// fails here with no filter of this group added. The filters name no address, port or protocol:
// whatever the service itself sends or receives matches.
Status permitWireGuardService(platform::Wfp& wfp, platform::WfpEngineHandle session,
                              const baseObjects& objects, uint8_t weight) {
  // The application identifier is a copy of the engine's blob, released on
  // every way out by its owner.
  auto appId = getCurrentProcessAppID(wfp);
  // wrapErr leaves an error that is already wrapped as it is, so the message keeps the innermost
  // location.
  if (!appId.ok()) return wrapErr(std::move(appId).error());
  auto descriptor = getCurrentProcessSecurityDescriptor(wfp);
  if (!descriptor.ok()) return wrapErr(std::move(descriptor).error());

  // Both the executable and the service SID in the token must match, so a
  // process that only shares one of them gets nothing.
  std::vector<WfpFilterCondition> conditions = {
      condition(platform::kConditionAleAppId, WfpValue::ByteBlob(std::move(*appId))),
      condition(platform::kConditionAleUserId,
                WfpValue::SecurityDescriptor(std::move(*descriptor))),
  };
  // The connect layers decide on outgoing traffic and the receive/accept layers on incoming
  // traffic, separately for each IP version. All four are needed to cover both directions of both
  // families.
  static constexpr std::array<layerName, 4> kFilters = {{
      {"Permit unrestricted outbound traffic for WireGuard service (IPv4)",
       platform::kLayerAleAuthConnectV4},
      {"Permit unrestricted inbound traffic for WireGuard service (IPv4)",
       platform::kLayerAleAuthRecvAcceptV4},
      {"Permit unrestricted outbound traffic for WireGuard service (IPv6)",
       platform::kLayerAleAuthConnectV6},
      {"Permit unrestricted inbound traffic for WireGuard service (IPv6)",
       platform::kLayerAleAuthRecvAcceptV6},
  }};
  // Lower-weight sublayers must not be able to undo these permits.
  return addForAllLayers(wfp, session, objects, weight, kFilters, conditions,
                         platform::kFwpmFilterFlagClearActionRight);
}

// Permits loopback traffic of every process, not just the service, since programs on the machine
// talk to each other over it.
Status permitLoopback(platform::Wfp& wfp, platform::WfpEngineHandle session,
                      const baseObjects& objects, uint8_t weight) {
  // The flags field is a set of bits, and other bits may be set beside the loopback one. The
  // all-set match asks only for this bit, whereas an equality match would miss such traffic.
  std::vector<WfpFilterCondition> conditions = {
      condition(platform::kConditionFlags, WfpValue::Uint32(platform::kFwpConditionFlagIsLoopback),
                WfpMatchType::kFlagsAllSet),
  };
  static constexpr std::array<layerName, 4> kFilters = {{
      {"Permit outbound on loopback (IPv4)", platform::kLayerAleAuthConnectV4},
      {"Permit inbound on loopback (IPv4)", platform::kLayerAleAuthRecvAcceptV4},
      {"Permit outbound on loopback (IPv6)", platform::kLayerAleAuthConnectV6},
      {"Permit inbound on loopback (IPv6)", platform::kLayerAleAuthRecvAcceptV6},
  }};
  return addForAllLayers(wfp, session, objects, weight, kFilters, conditions);
}

// Permits whatever passes through the tunnel adapter, for any program, address and protocol. With
// the weights in rules.h this group has 12 and the block on other DNS has 14, so that block still
// wins inside the tunnel.
Status permitTunInterface(platform::Wfp& wfp, platform::WfpEngineHandle session,
                          const baseObjects& objects, uint8_t weight, uint64_t ifLUID) {
  // The adapter is matched by its 64-bit LUID, so the value must be passed as Uint64 and not as a
  // 32-bit interface index.
  std::vector<WfpFilterCondition> conditions = {
      condition(platform::kConditionIpLocalInterface, WfpValue::Uint64(ifLUID)),
  };
  static constexpr std::array<layerName, 4> kFilters = {{
      {"Permit outbound IPv4 traffic on TUN", platform::kLayerAleAuthConnectV4},
      {"Permit inbound IPv4 traffic on TUN", platform::kLayerAleAuthRecvAcceptV4},
      {"Permit outbound IPv6 traffic on TUN", platform::kLayerAleAuthConnectV6},
      {"Permit inbound IPv6 traffic on TUN", platform::kLayerAleAuthRecvAcceptV6},
  }};
  return addForAllLayers(wfp, session, objects, weight, kFilters, conditions);
}

// Conditions on different fields must all hold, so each filter matches only the exact port pair
// over UDP. Request and answer need a filter each because they are decided at different layers.
Status permitDHCPIPv4(platform::Wfp& wfp, platform::WfpEngineHandle session,
                      const baseObjects& objects, uint8_t weight) {
  // The client talks from port 68 to port 67; requests go to the broadcast
  // address only, answers are taken from any server.
  std::vector<WfpFilterCondition> outbound = {
      condition(platform::kConditionIpProtocol, WfpValue::Uint8(kProtocolUdp)),
      condition(platform::kConditionIpLocalPort, WfpValue::Uint16(68)),
      condition(platform::kConditionIpRemotePort, WfpValue::Uint16(67)),
      condition(platform::kConditionIpRemoteAddress, WfpValue::Uint32(0xFFFFFFFF)),
  };
  // The remote address 0xFFFFFFFF in the outbound conditions is 255.255.255.255. Conditions take
  // IPv4 addresses as host-order integers, though for this value the byte order makes no
  // difference.
  ORVEL_RETURN_IF_ERROR(
      addFilter(wfp, session, objects, weight, "Permit outbound DHCP request (IPv4)",
                platform::kLayerAleAuthConnectV4, platform::kFwpActionPermit, outbound));
  // An answer carries the server's own address, not the broadcast address the request went to, so
  // the address condition is left out here.
  std::vector<WfpFilterCondition> inbound = {
      condition(platform::kConditionIpProtocol, WfpValue::Uint8(kProtocolUdp)),
      condition(platform::kConditionIpLocalPort, WfpValue::Uint16(68)),
      condition(platform::kConditionIpRemotePort, WfpValue::Uint16(67)),
  };
  return addFilter(wfp, session, objects, weight, "Permit inbound DHCP response (IPv4)",
                   platform::kLayerAleAuthRecvAcceptV4, platform::kFwpActionPermit, inbound);
}

// Conditions on one field are alternatives, while those on different fields must all hold. The
// outbound filter therefore reads: UDP, and either group, and remote port 547, and a link-local
// source, and local port 546.
Status permitDHCPIPv6(platform::Wfp& wfp, platform::WfpEngineHandle session,
                      const baseObjects& objects, uint8_t weight) {
  // The client talks from link-local port 546 to port 547; requests go to
  // either DHCP multicast group (two conditions on one field: alternatives).
  std::vector<WfpFilterCondition> outbound = {
      condition(platform::kConditionIpProtocol, WfpValue::Uint8(kProtocolUdp)),
      condition(platform::kConditionIpRemoteAddress,
                WfpValue::ByteArray16(kDhcpRelayAgentsAndServers)),
      condition(platform::kConditionIpRemoteAddress, WfpValue::ByteArray16(kDhcpServers)),
      condition(platform::kConditionIpRemotePort, WfpValue::Uint16(547)),
      condition(platform::kConditionIpLocalAddress, linkLocalPrefix()),
      condition(platform::kConditionIpLocalPort, WfpValue::Uint16(546)),
  };
  ORVEL_RETURN_IF_ERROR(
      addFilter(wfp, session, objects, weight, "Permit outbound DHCP request (IPv6)",
                platform::kLayerAleAuthConnectV6, platform::kFwpActionPermit, outbound));
  // The remote side is now the answering machine and not a multicast group, so the link-local
  // prefix replaces the two group addresses. Both ends must be link-local.
  std::vector<WfpFilterCondition> inbound = {
      condition(platform::kConditionIpProtocol, WfpValue::Uint8(kProtocolUdp)),
      condition(platform::kConditionIpRemoteAddress, linkLocalPrefix()),
      condition(platform::kConditionIpRemotePort, WfpValue::Uint16(547)),
      condition(platform::kConditionIpLocalAddress, linkLocalPrefix()),
      condition(platform::kConditionIpLocalPort, WfpValue::Uint16(546)),
  };
  return addFilter(wfp, session, objects, weight, "Permit inbound DHCP response (IPv6)",
                   platform::kLayerAleAuthRecvAcceptV6, platform::kFwpActionPermit, inbound);
}

namespace {

// One neighbour-discovery filter: display name, conditions, layer.
struct filterDefinition {
  // Not unique: types 135 and 136 each appear twice under one name, once per direction.
  std::string name;
  std::vector<WfpFilterCondition> conditions;
  platform::WfpGuid layer;
};

// Builds the conditions for one ICMPv6 message type with code 0, followed by those in `extra`.
// Type and code are one byte each on the wire, but Windows matches them in the fields that
// otherwise hold the local and remote port, hence the 16-bit values. A condition in `extra`
// narrows the match only if it names a field not used here; a second one on the same field would
// widen it.
std::vector<WfpFilterCondition> icmpV6(uint16_t type, std::vector<WfpFilterCondition> extra = {}) {
  std::vector<WfpFilterCondition> conditions = {
      condition(platform::kConditionIpProtocol, WfpValue::Uint8(kProtocolIcmpV6)),
      condition(platform::kConditionIcmpType, WfpValue::Uint16(type)),
      condition(platform::kConditionIcmpCode, WfpValue::Uint16(0)),
  };
  for (auto& c : extra) conditions.push_back(std::move(c));
  return conditions;
}

}  // namespace

// Adds seven filters from a table, all at the same weight. Without them a block on all other
// traffic would also stop the host from finding its router and resolving its neighbours'
// link-layer addresses.
Status permitNdp(platform::Wfp& wfp, platform::WfpEngineHandle session, const baseObjects& objects,
                 uint8_t weight) {
  // Router solicitations leave only toward the routers' group; router
  // advertisements and redirects are taken only from link-local sources;
  // neighbour solicitations and advertisements pass both ways.
  auto fromLinkLocal = [] {
    // Builds a new vector at each call, because icmpV6 moves the elements out of the one it is
    // given.
    return std::vector<WfpFilterCondition>{
        condition(platform::kConditionIpRemoteAddress, linkLocalPrefix())};
  };
  // 133 is a router solicitation, 134 a router advertisement, 135 and 136 a neighbour solicitation
  // and advertisement, 137 a redirect. The layer sets the direction: the host may ask for routers
  // and hear them, but no entry lets it send 134 or 137, or accept 133.
  const std::vector<filterDefinition> definitions = {
      {"Permit NDP type 133",
       icmpV6(133,
              {condition(platform::kConditionIpRemoteAddress, WfpValue::ByteArray16(kAllRouters))}),
       platform::kLayerAleAuthConnectV6},
      {"Permit NDP type 134", icmpV6(134, fromLinkLocal()), platform::kLayerAleAuthRecvAcceptV6},
      {"Permit NDP type 135", icmpV6(135), platform::kLayerAleAuthConnectV6},
      {"Permit NDP type 135", icmpV6(135), platform::kLayerAleAuthRecvAcceptV6},
      {"Permit NDP type 136", icmpV6(136), platform::kLayerAleAuthConnectV6},
      {"Permit NDP type 136", icmpV6(136), platform::kLayerAleAuthRecvAcceptV6},
      {"Permit NDP type 137", icmpV6(137, fromLinkLocal()), platform::kLayerAleAuthRecvAcceptV6},
  };
  // Adds the entries in table order and stops at the first failure.
  for (const filterDefinition& d : definitions) {
    ORVEL_RETURN_IF_ERROR(addFilter(wfp, session, objects, weight, d.name, d.layer,
                                    platform::kFwpActionPermit, d.conditions));
  }
  return Ok();
}

}  // namespace orvel::firewall
