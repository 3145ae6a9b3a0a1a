// The IP Helper operations the tunnel performs on its adapter's interface
// (identified by its LUID), each a short sequence of IP Helper calls with
// the result its callers rely on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "conf/ip.h"
#include "platform/net/ip_helper.h"
#include "platform/service/service_control.h"
#include "platform/system/registry.h"

namespace orvel::winipcfg {

// One route of the adapter.
struct RouteData {
  conf::IPPrefix destination;
  conf::IPAddress next_hop;
  uint32_t metric = 0;
  friend bool operator==(const RouteData&, const RouteData&) = default;
};

// The socket address of an IP address (its zone is not carried over) and
// back; the prefix with its host bits cleared.
platform::SocketAddress ToSocketAddress(const conf::IPAddress& address);
conf::IPAddress FromSocketAddress(const platform::SocketAddress& address);
conf::IPPrefix Masked(const conf::IPPrefix& prefix);

// Deletes every route of the adapter in `family`. Every row is tried; the
// error of the last failed deletion (or of reading the table) is returned.
Status FlushRoutes(platform::IpHelper& ip, uint64_t luid, uint16_t family);

// Leaves the adapter with exactly `routes` of `family` (routes of the other
// family are skipped). The first failure stops and is returned.
Status SetRoutesForFamily(platform::IpHelper& ip, uint64_t luid, uint16_t family,
                          const std::vector<RouteData>& routes);

// Deletes every address of the adapter in `family`, ignoring failed
// deletions; only a failure to read the table is returned.
Status FlushIPAddresses(platform::IpHelper& ip, uint64_t luid, uint16_t family);

// Leaves the adapter with exactly the addresses of `family` among
// `addresses`, each with infinite lifetimes and the preferred state.
Status SetIPAddressesForFamily(platform::IpHelper& ip, uint64_t luid, uint16_t family,
                               const std::vector<conf::IPPrefix>& addresses);

// Removes one address from an interface.
Status DeleteIPAddress(platform::IpHelper& ip, uint64_t luid, const conf::IPPrefix& address);

// The interface's IP-interface row of `family`, ready to be written back:
// the site prefix length Windows reports is clamped to what it accepts.
Result<platform::IpInterfaceRow> GetIpInterface(platform::IpHelper& ip, uint64_t luid,
                                                uint16_t family);

// What the DNS setting needs beyond the IP Helper: on systems without
// SetInterfaceDnsSettings, the registry and the DNS client service.
struct DnsFallback {
  platform::Registry* registry = nullptr;
  platform::ServiceControl* services = nullptr;
};

// Replaces the interface's DNS servers of `family` (only those of the
// family among `servers` are used) and its search list; empty lists clear
// them.
Status SetDNS(platform::IpHelper& ip, const DnsFallback& fallback, uint64_t luid, uint16_t family,
              const std::vector<conf::IPAddress>& servers, const std::vector<std::string>& domains);

}  // namespace orvel::winipcfg
