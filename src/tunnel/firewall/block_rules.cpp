// The block filters: DNS confined to the configured servers, and everything
// else that no permit of a higher weight lets through.
#include <array>

#include "platform/net/wfp_keys.h"
#include "tunnel/firewall/filter_add.h"
#include "tunnel/firewall/rules.h"

namespace orvel::firewall {
namespace {

using platform::WfpFilterCondition;
using platform::WfpValue;

constexpr uint16_t kFamilyV4 = 2;
constexpr uint16_t kFamilyV6 = 23;
constexpr uint16_t kDnsPort = 53;

// Remote port 53 over UDP or TCP (two conditions on one field are
// alternatives).
std::vector<WfpFilterCondition> dnsConditions() {
  return {
      condition(platform::kConditionIpRemotePort, WfpValue::Uint16(kDnsPort)),
      condition(platform::kConditionIpProtocol, WfpValue::Uint8(kProtocolUdp)),
      condition(platform::kConditionIpProtocol, WfpValue::Uint8(kProtocolTcp)),
  };
}

}  // namespace

// Keeps the order and any duplicates; a repeated server only repeats an alternative in blockDNS.
std::vector<dnsServerAddress> dnsServerAddresses(const std::vector<conf::IPAddress>& servers) {
  std::vector<dnsServerAddress> out;
  for (const conf::IPAddress& server : servers) {
    out.push_back({static_cast<uint16_t>(server.Family()), server.Bytes16()});
  }
  return out;
}

// Adds a block for DNS at four layers and, above it, permits for the configured servers. The
// engine looks at the filters of a sublayer from the highest weight down, so the weights decide
// which one wins, not the order of the calls.
Status blockDNS(const std::vector<dnsServerAddress>& dnsServers, platform::Wfp& wfp,
                platform::WfpEngineHandle session, const baseObjects& objects, uint8_t allowWeight,
                uint8_t denyWeight) {
  // With equal weights the permit would not be sure to come before the block. The check runs
  // before the first filter is added.
  if (denyWeight >= allowWeight) {
    return Error("The allow weight must be greater than the deny weight");
  }

  const std::vector<WfpFilterCondition> denyConditions = dnsConditions();
  static constexpr std::array<std::pair<const char*, platform::WfpGuid>, 4> kBlocks = {{
      {"Block DNS outbound (IPv4)", platform::kLayerAleAuthConnectV4},
      {"Block DNS inbound (IPv4)", platform::kLayerAleAuthRecvAcceptV4},
      {"Block DNS outbound (IPv6)", platform::kLayerAleAuthConnectV6},
      {"Block DNS inbound (IPv6)", platform::kLayerAleAuthRecvAcceptV6},
  }};
  for (const auto& [name, layer] : kBlocks) {
    // A failure returns at once and leaves the earlier filters in place; the caller's transaction
    // has to discard them.
    ORVEL_RETURN_IF_ERROR(addFilter(wfp, session, objects, denyWeight, name, layer,
                                    platform::kFwpActionBlock, denyConditions));
  }

  // The server addresses are alternatives among themselves and required
  // together with the DNS conditions: DNS to any one of the servers.
  std::vector<WfpFilterCondition> allowV4 = dnsConditions();
  std::vector<WfpFilterCondition> allowV6 = dnsConditions();
  size_t serversV4 = 0;
  size_t serversV6 = 0;
  for (const dnsServerAddress& server : dnsServers) {
    if (server.family == kFamilyV4) {
      const auto& b = server.bytes;
      uint32_t address = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
      allowV4.push_back(condition(platform::kConditionIpRemoteAddress, WfpValue::Uint32(address)));
      ++serversV4;
    } else if (server.family == kFamilyV6) {
      // An IPv6 address is passed as its sixteen bytes in their existing order, with no conversion
      // to a number.
      allowV6.push_back(
          condition(platform::kConditionIpRemoteAddress, WfpValue::ByteArray16(server.bytes)));
      ++serversV6;
    }
    // Anything else is not an address a filter can name; it is skipped.
  }

  // allowV4 always holds the three DNS conditions, so its size cannot show whether a server was
  // found. Without this check, a list with no IPv4 server would add a permit lacking an address
  // condition, which would allow DNS to every IPv4 host.
  if (serversV4 > 0) {
    ORVEL_RETURN_IF_ERROR(addFilter(wfp, session, objects, allowWeight, "Allow DNS outbound (IPv4)",
                                    platform::kLayerAleAuthConnectV4, platform::kFwpActionPermit,
                                    allowV4));
    ORVEL_RETURN_IF_ERROR(addFilter(wfp, session, objects, allowWeight, "Allow DNS inbound (IPv4)",
                                    platform::kLayerAleAuthRecvAcceptV4, platform::kFwpActionPermit,
                                    allowV4));
  }
  // With IPv4 servers only, no IPv6 permit is added and the IPv6 blocks above stand without an
  // exception from this function.
  if (serversV6 > 0) {
    ORVEL_RETURN_IF_ERROR(addFilter(wfp, session, objects, allowWeight, "Allow DNS outbound (IPv6)",
                                    platform::kLayerAleAuthConnectV6, platform::kFwpActionPermit,
                                    allowV6));
    ORVEL_RETURN_IF_ERROR(addFilter(wfp, session, objects, allowWeight, "Allow DNS inbound (IPv6)",
                                    platform::kLayerAleAuthRecvAcceptV6, platform::kFwpActionPermit,
                                    allowV6));
  }
  return Ok();
}

// The empty condition list makes each filter match everything at its layer. The weight must
// therefore be below that of every permit, or the permitted traffic would be blocked as well.
Status blockAll(platform::Wfp& wfp, platform::WfpEngineHandle session, const baseObjects& objects,
                uint8_t weight) {
  static constexpr std::array<std::pair<const char*, platform::WfpGuid>, 4> kBlocks = {{
      {"Block all outbound (IPv4)", platform::kLayerAleAuthConnectV4},
      {"Block all inbound (IPv4)", platform::kLayerAleAuthRecvAcceptV4},
      {"Block all outbound (IPv6)", platform::kLayerAleAuthConnectV6},
      {"Block all inbound (IPv6)", platform::kLayerAleAuthRecvAcceptV6},
  }};
  for (const auto& [name, layer] : kBlocks) {
    ORVEL_RETURN_IF_ERROR(
        addFilter(wfp, session, objects, weight, name, layer, platform::kFwpActionBlock, {}));
  }
  return Ok();
}

}  // namespace orvel::firewall
