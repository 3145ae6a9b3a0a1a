// Whether Windows made a route or an address itself (the link-local and
// multicast routes, the host and subnet routes of an address, link-local
// and temporary addresses) rather than a program through IP Helper. Such
// rows come and go with the interface, so they are never something a
// program left behind. Told by the fields Windows sets: a route created
// through CreateIpForwardEntry2 has the protocol MIB_IPPROTO_NETMGMT and
// the origin NlroManual, an address created through
// CreateUnicastIpAddressEntry the prefix and suffix origins "manual".
#pragma once

#include <cstdint>

#include "platform/ip_helper.h"

namespace orvel::platform::sim {

inline constexpr uint32_t kMibIpProtoNetMgmtRoute = 3;  // MIB_IPPROTO_NETMGMT
inline constexpr uint32_t kNlroManualRoute = 0;         // NlroManual
inline constexpr uint32_t kIpOriginManual = 1;  // IpPrefixOriginManual, IpSuffixOriginManual

inline bool MadeBySystem(const RouteRow& row) {
  return row.protocol != kMibIpProtoNetMgmtRoute || row.origin != kNlroManualRoute;
}

inline bool MadeBySystem(const UnicastAddressRow& row) {
  return row.prefix_origin != kIpOriginManual || row.suffix_origin != kIpOriginManual;
}

}  // namespace orvel::platform::sim
