// The rule groups of the firewall. Each adds its filters one after another
// through the session and stops at the first failure; the transaction they
// run in removes whatever a failed enable had added.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "conf/ip.h"
#include "platform/net/wfp.h"
#include "tunnel/firewall/session.h"

namespace orvel::firewall {

// A DNS server as the DNS filters match it: its address family (2 for IPv4,
// 23 for IPv6, anything else is not an IP address) and its address bytes in
// network order (IPv4 in the first four). A zone plays no part.
struct dnsServerAddress {
  uint16_t family = 0;
  std::array<uint8_t, 16> bytes{};
};

// The servers of the configuration, in list order; a zone is dropped.
std::vector<dnsServerAddress> dnsServerAddresses(const std::vector<conf::IPAddress>& servers);

// IP protocol numbers the rule conditions match.
inline constexpr uint8_t kProtocolTcp = 6;
inline constexpr uint8_t kProtocolUdp = 17;
inline constexpr uint8_t kProtocolIcmpV6 = 58;

// The weights of the rule groups: range indexes inside the sublayer.
inline constexpr uint8_t kWeightServiceAndAllowedDns = 15;
inline constexpr uint8_t kWeightBlockOtherDns = 14;
inline constexpr uint8_t kWeightLoopback = 13;
inline constexpr uint8_t kWeightTunnelAndLinkHousekeeping = 12;
inline constexpr uint8_t kWeightBlockAll = 0;

Status permitWireGuardService(platform::Wfp& wfp, platform::WfpEngineHandle session,
                              const baseObjects& objects, uint8_t weight);
Status permitLoopback(platform::Wfp& wfp, platform::WfpEngineHandle session,
                      const baseObjects& objects, uint8_t weight);
Status permitTunInterface(platform::Wfp& wfp, platform::WfpEngineHandle session,
                          const baseObjects& objects, uint8_t weight, uint64_t ifLUID);
Status permitDHCPIPv4(platform::Wfp& wfp, platform::WfpEngineHandle session,
                      const baseObjects& objects, uint8_t weight);
Status permitDHCPIPv6(platform::Wfp& wfp, platform::WfpEngineHandle session,
                      const baseObjects& objects, uint8_t weight);
Status permitNdp(platform::Wfp& wfp, platform::WfpEngineHandle session, const baseObjects& objects,
                 uint8_t weight);

// Confines DNS (remote port 53, UDP or TCP) to `dnsServers` on every
// interface: blocks it at `denyWeight` and permits it to the listed servers
// at `allowWeight`, which must be the greater.
Status blockDNS(const std::vector<dnsServerAddress>& dnsServers, platform::Wfp& wfp,
                platform::WfpEngineHandle session, const baseObjects& objects, uint8_t allowWeight,
                uint8_t denyWeight);

// Blocks everything that no filter of a higher weight permits.
Status blockAll(platform::Wfp& wfp, platform::WfpEngineHandle session, const baseObjects& objects,
                uint8_t weight);

}  // namespace orvel::firewall
