/*
 * Puts the firewall of a configuration into words by running the service's own rule code against a
 * simulated engine and reading the filters back, so the text follows what that code adds and is
 * not a second copy of its rules. DescribeFirewallPlan decides the mode, opens a session on a
 * machine local to the call, adds the rules in one transaction and hands each resulting filter to
 * DescribeFilter. The helpers before them turn the keys, match types and values of one condition
 * into names. A key or type they have no name for is printed as its GUID or number, so a new kind
 * of rule still appears in the text.
 */
#include "simulation/firewall_plan.h"

#include <utility>

#include "base/format.h"
#include "base/utf.h"
#include "platform/net/wfp_keys.h"
#include "platform/time/sim/manual_clock.h"
#include "simulation/simulated_network.h"
#include "tunnel/firewall/firewall.h"
#include "tunnel/firewall/session.h"

namespace orvel::simulation {
namespace {

using platform::WfpDataType;
using platform::WfpGuid;
using platform::WfpValue;

std::string layerName(const WfpGuid& layer) {
  if (layer == platform::kLayerAleAuthConnectV4) return "ALE_AUTH_CONNECT_V4 (outbound IPv4)";
  if (layer == platform::kLayerAleAuthRecvAcceptV4) return "ALE_AUTH_RECV_ACCEPT_V4 (inbound IPv4)";
  if (layer == platform::kLayerAleAuthConnectV6) return "ALE_AUTH_CONNECT_V6 (outbound IPv6)";
  if (layer == platform::kLayerAleAuthRecvAcceptV6) return "ALE_AUTH_RECV_ACCEPT_V6 (inbound IPv6)";
  return platform::WfpGuidString(layer);
}

// WFP uses the local port key for the ICMP type and the remote port key for the ICMP code, so the
// key alone does not settle the name. The caller passes in `icmp`, worked out from the whole
// filter.
std::string fieldName(const WfpGuid& field, bool icmp) {
  if (field == platform::kConditionIpLocalInterface) return "IP_LOCAL_INTERFACE";
  if (field == platform::kConditionAleAppId) return "ALE_APP_ID";
  if (field == platform::kConditionAleUserId) return "ALE_USER_ID";
  if (field == platform::kConditionFlags) return "FLAGS";
  if (field == platform::kConditionIpProtocol) return "IP_PROTOCOL";
  if (field == platform::kConditionIpLocalPort) return icmp ? "ICMP_TYPE" : "IP_LOCAL_PORT";
  if (field == platform::kConditionIpRemotePort) return icmp ? "ICMP_CODE" : "IP_REMOTE_PORT";
  if (field == platform::kConditionIpRemoteAddress) return "IP_REMOTE_ADDRESS";
  if (field == platform::kConditionIpLocalAddress) return "IP_LOCAL_ADDRESS";
  return platform::WfpGuidString(field);
}

std::string matchName(platform::WfpMatchType match) {
  switch (match) {
    case platform::WfpMatchType::kEqual:
      return "=";
    case platform::WfpMatchType::kFlagsAllSet:
      return "has all flags";
    case platform::WfpMatchType::kFlagsAnySet:
      return "has any flag";
    case platform::WfpMatchType::kFlagsNoneSet:
      return "has none of the flags";
    case platform::WfpMatchType::kNotEqual:
      return "!=";
    default:
      return Sprintf("(match %d)", static_cast<uint32_t>(match));
  }
}

std::string protocolName(uint64_t protocol) {
  switch (protocol) {
    case 6:
      return "6 (TCP)";
    case 17:
      return "17 (UDP)";
    case 58:
      return "58 (ICMPv6)";
    default:
      return std::to_string(protocol);
  }
}

// The type alone does not say how to print a value: a uint32 is an IPv4 address under an address
// field, a set of flags under FLAGS and a plain number elsewhere. That is why the field comes in
// with the value.
std::string valueText(const WfpGuid& field, const WfpValue& v) {
  bool address =
      field == platform::kConditionIpRemoteAddress || field == platform::kConditionIpLocalAddress;
  switch (v.type) {
    case WfpDataType::kUint8:
      if (field == platform::kConditionIpProtocol) return protocolName(v.number);
      return std::to_string(v.number);
    case WfpDataType::kUint16:
      return std::to_string(v.number);
    case WfpDataType::kUint32:
      if (address) {
        // IPv4 addresses are held in host order with the first octet highest: 0xC0A80101 prints as
        // 192.168.1.1.
        return Sprintf("%d.%d.%d.%d", (v.number >> 24) & 0xFF, (v.number >> 16) & 0xFF,
                       (v.number >> 8) & 0xFF, v.number & 0xFF);
      }
      if (field == platform::kConditionFlags) return Sprintf("0x%x (is loopback)", v.number);
      return std::to_string(v.number);
    case WfpDataType::kUint64:
      if (field == platform::kConditionIpLocalInterface) {
        return Sprintf("0x%x (the tunnel adapter's LUID)", v.number);
      }
      return std::to_string(v.number);
    case WfpDataType::kByteArray16:
      return conf::IPAddress::FromIPv6(v.bytes16).String();
    case WfpDataType::kV6AddrMask:
      // Here `second` is a prefix length in bits, not a mask, so it can follow the slash as it is.
      return conf::IPAddress::FromIPv6(v.bytes16).String() + "/" + std::to_string(v.second);
    case WfpDataType::kByteBlob:
      if (field == platform::kConditionAleAppId) {
        return "the application identifier of the tunnel executable";
      }
      return Sprintf("%d bytes", v.blob.size());
    case WfpDataType::kSecurityDescriptor:
      return "a security descriptor granting the tunnel service's SID";
    default:
      return Sprintf("(type %d)", static_cast<uint32_t>(v.type));
  }
}

// Looks through all the conditions because a port condition may stand before the protocol one.
// Protocol 1 is ICMP and 58 is ICMPv6; a filter with no protocol condition counts as not ICMP and
// keeps the port names.
bool isIcmp(const platform::WfpFilter& filter) {
  for (const auto& c : filter.filterConditions) {
    if (c.fieldKey == platform::kConditionIpProtocol &&
        (c.conditionValue.number == 1 || c.conditionValue.number == 58)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string DescribeFilter(const platform::WfpFilter& filter) {
  std::string text = Utf16ToUtf8(filter.displayData.name) + "\n";
  std::string action = filter.action.type == platform::kFwpActionPermit  ? "permit"
                       : filter.action.type == platform::kFwpActionBlock ? "block"
                                                                         : "other action";
  text += Sprintf("    layer %s, weight %d, %s", layerName(filter.layerKey), filter.weight.number,
                  action);
  // Flags are left out when zero, so their presence in a line means that some are set.
  if (filter.flags != 0) text += Sprintf(", flags 0x%x", filter.flags);
  text += "\n";
  if (filter.filterConditions.empty()) text += "    (no conditions: matches everything)\n";
  bool icmp = isIcmp(filter);
  for (const auto& c : filter.filterConditions) {
    text += Sprintf("    %s %s %s\n", fieldName(c.fieldKey, icmp), matchName(c.matchType),
                    valueText(c.fieldKey, c.conditionValue));
  }
  return text;
}

// Fails when the session cannot be opened or the rules cannot be added; the text gathered so far
// is then dropped, not returned in part.
Result<std::string> DescribeFirewallPlan(const conf::Config& config, uint64_t luid) {
  firewall::firewallMode mode = firewall::DecideFirewallMode(config);
  std::string text;
  text += Sprintf("Tunnel %q %s traffic: %s.\n", config.Name,
                  mode.restrictTraffic ? "restricts" : "does not restrict", mode.reason);
  // DNS is mentioned only for a tunnel that restricts traffic; otherwise the plan goes straight on
  // to the filters.
  if (mode.restrictTraffic) {
    if (config.Interface.DNS.empty()) {
      text += "No DNS servers: DNS is not confined.\n";
    } else {
      std::string servers;
      for (const conf::IPAddress& server : config.Interface.DNS) {
        if (!servers.empty()) servers += ", ";
        servers += server.String();
      }
      text += "DNS is confined to: " + servers + "\n";
    }
  }

  // The rule body on a simulated machine of its own: the same records the
  // service would add, without touching the system.
  platform::sim::ManualClock clock;
  // Declared after the clock it is given, so it is destroyed before it.
  SimulatedNetwork machine(clock);
  platform::sim::SimWfp& sim = machine.wfp;
  auto session = firewall::createWfpSession(sim);
  if (!session.ok()) return std::move(session).error();
  // The flag goes in inverted: addFirewallRules is told whether to leave traffic unrestricted,
  // while the mode says whether to restrict it.
  Status added = firewall::runTransaction(sim, *session, [&] {
    return firewall::addFirewallRules(sim, *session, luid, !mode.restrictTraffic,
                                      firewall::dnsServerAddresses(config.Interface.DNS));
  });
  if (!added.ok()) return std::move(added).error();

  // This sentence is fixed text, not read from the engine. A change to the provider, the sublayer
  // or its weight has to be made here too.
  text +=
      "Provider \"WireGuard\", sublayer \"WireGuard filters\" (weight 65535), in a dynamic "
      "session.\n";
  // Read while the session is still open, because closing a dynamic session removes the objects
  // added in it.
  auto filters = sim.Filters();
  text += Sprintf("\nFilters, in the order they are added (%d):\n", filters.size());
  for (size_t i = 0; i < filters.size(); ++i) {
    text += Sprintf("%2d. %s", i + 1, DescribeFilter(filters[i]));
  }
  (void)sim.EngineClose(*session);
  return text;
}

}  // namespace orvel::simulation
