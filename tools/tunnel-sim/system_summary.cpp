/*
 * Prints a readable snapshot of the simulated system to standard output. PrintSystem goes over the
 * open adapters twice, first for the driver's view of each one and its peers, then for the network
 * stack's view per address family, and ends with the names of the filters. It only reads state, so
 * its place in a run decides what it shows: it has to be called while the tunnel is up.
 */
#include "system_summary.h"

#include <cstdio>
#include <string>

#include "base/format.h"
#include "base/utf.h"
#include "conf/ip.h"
#include "platform/libraries/sim/wireguard_driver_image.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::tunnel_sim {
namespace {

// Both families share a 16-byte array, of which IPv4 uses the first four: 10, 0, 0, 2 at the front
// gives 10.0.0.2. A family other than IPv6 is read as IPv4.
std::string addressText(uint16_t family, const std::array<uint8_t, 16>& bytes) {
  return family == platform::sim::kFamilyIPv6
             ? conf::IPAddress::FromIPv6(bytes).String()
             : conf::IPAddress::FromIPv4({bytes[0], bytes[1], bytes[2], bytes[3]}).String();
}

}  // namespace

void PrintSystem(simulation::SimulatedWindows& win) {
  std::printf("--- what the tunnel put on the system ---\n");
  for (const auto& a : win.driver.OpenAdapters()) {
    std::printf("adapter %s (%s) GUID %s LUID 0x%016llx, %s\n", a.name.c_str(),
                a.tunnel_type.c_str(), tunnel::GuidString(a.guid).c_str(),
                static_cast<unsigned long long>(a.luid), a.state == 1 ? "up" : "down");
    // An adapter can be open before it has a configuration; then only its heading line is printed.
    if (!a.configuration) continue;
    const auto& image = *a.configuration;
    std::printf("  driver configuration: listen port %u, %zu peer(s)\n", image.listen_port,
                image.peers.size());
    for (const auto& peer : image.peers) {
      std::string endpoint = "none";
      // Family 0 marks a peer without an endpoint, whose address bytes must not be printed as if
      // they were one.
      if (peer.endpoint.family != 0) {
        endpoint = addressText(peer.endpoint.family, peer.endpoint.address) + ":" +
                   std::to_string(peer.endpoint.port);
      }
      std::printf("  peer: endpoint %s, keepalive %u, allowed IPs:", endpoint.c_str(),
                  peer.persistent_keepalive);
      for (const auto& ip : peer.allowed_ips) {
        std::printf(" %s/%u", addressText(ip.family, ip.address).c_str(), ip.cidr);
      }
      std::printf("\n");
    }
  }
  for (const auto& a : win.driver.OpenAdapters()) {
    for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
      const char* name = family == platform::kAfInet ? "v4" : "v6";
      const auto ip = win.stack.IpInterface(a.luid, family);
      // A family can be missing on an adapter, for example IPv6 when it is turned off; the other
      // one is still printed.
      if (!ip) {
        std::printf("%s: no interface\n", name);
        continue;
      }
      std::printf("%s: interface metric %u, MTU %u\n", name, ip->metric, ip->nl_mtu);
      // Only what the tunnel made: Windows' own rows (link-local, multicast,
      // each address's host and subnet routes) are the system's.
      for (const auto& row : win.stack.Addresses(a.luid, family)) {
        if (platform::MadeBySystem(row)) continue;
        std::printf("  address %s/%u\n", addressText(family, row.address.bytes).c_str(),
                    row.on_link_prefix_length);
      }
      for (const auto& row : win.stack.Routes(a.luid, family)) {
        if (platform::MadeBySystem(row)) continue;
        std::printf("  route %s/%u via %s metric %u\n",
                    addressText(family, row.destination.prefix.bytes).c_str(),
                    row.destination.prefix_length, addressText(family, row.next_hop.bytes).c_str(),
                    row.metric);
      }
      if (const auto dns = win.stack.Dns(a.luid, family)) {
        std::string servers, search;
        for (const auto& d : dns->servers) servers += " " + d;
        for (const auto& d : dns->search) search += " " + d;
        std::printf("  DNS servers:%s%s\n", servers.empty() ? " none" : servers.c_str(),
                    search.empty() ? "" : ("; search:" + search).c_str());
      }
    }
  }
  // These are the filters of the whole simulated engine, not of one adapter, so they are listed
  // once, after the adapters.
  const auto filters = win.wfp.Filters();
  std::printf("filters: %zu\n", filters.size());
  for (const auto& f : filters) {
    std::printf("  %s\n", Utf16ToUtf8(f.displayData.name).c_str());
  }
  // The caller may now wait for a long time, and without this a piped summary could sit in the
  // buffer until then.
  std::fflush(stdout);
}

}  // namespace orvel::tunnel_sim
