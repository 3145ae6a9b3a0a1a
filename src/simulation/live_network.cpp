/*
 * Builds a starting network for the simulation from what the IP helper answers on a running
 * system. ReadLiveMachine first has ReadLiveSystem read the tunnel's own part, then lists the
 * interfaces, reads the address and route tables once, and turns each interface row not bearing
 * the tunnel's alias into a NetworkInterface. TunnelInterface gives the tunnel's interface the
 * same form from the finished reading, without asking the system again. An answer that something
 * does not exist leaves its field unset; other errors end the reading.
 */
#include "simulation/live_network.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"

namespace orvel::simulation {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

// The size check must come first: std::equal with three iterators reads as many characters from
// `b` as `a` has. The casts matter too, since std::tolower is undefined for a negative char.
// "Office" and "OFFICE" compare equal, "Office" and "Office2" do not.
bool sameAlias(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Tells absence from failure: readInterface leaves the field at its default on these codes and
// gives up on other errors.
bool notFoundAnswer(const Error& error) {
  const auto code = FindWindowsCode(error);
  return code == platform::kErrorNotFound || code == platform::kErrorFileNotFound ||
         code == platform::kErrorInvalidParameter;
}

// IPv4 uses the first four bytes. Any family other than kAfInet is taken as IPv6, so callers must
// pass rows of these two families only.
conf::IPAddress addressOf(const platform::SocketAddress& a) {
  if (a.family == kAfInet)
    return conf::IPAddress::FromIPv4({a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]});
  return conf::IPAddress::FromIPv6(a.bytes);
}

conf::IPPrefix prefixOfRow(const platform::UnicastAddressRow& a) {
  return conf::IPPrefix(addressOf(a.address), a.on_link_prefix_length);
}

NetworkRoute routeOfRow(const platform::RouteRow& r) {
  const conf::IPPrefix destination(addressOf(r.destination.prefix), r.destination.prefix_length);
  return NetworkRoute{destination, addressOf(r.next_hop), r.metric};
}

// NET_LUID keeps the interface's IANA type in its top 16 bits (the field
// MIB_IF_ROW2's Type repeats).
uint32_t typeOfLuid(uint64_t luid) { return static_cast<uint32_t>(luid >> 48); }

IpInterfaceSettings settingsOf(const platform::IpInterfaceRow& row) {
  IpInterfaceSettings s;
  s.metric = row.metric;
  s.automatic_metric = row.use_automatic_metric;
  s.mtu = row.nl_mtu;
  s.router_discovery = row.router_discovery_behavior;
  s.dad_transmits = row.dad_transmits;
  s.managed_address_configuration = row.managed_address_configuration_supported;
  s.other_stateful_configuration = row.other_stateful_configuration_supported;
  return s;
}

// Both tables for all interfaces, read once by ReadLiveMachine and then picked through by LUID for
// each interface, so that the interfaces are all built from the same reading.
struct tables {
  std::vector<platform::UnicastAddressRow> addresses;
  std::vector<platform::RouteRow> routes;
};

// IPv4 rows come before IPv6 rows in both lists. The first query that fails ends the reading, so a
// result never holds just part of the tables.
Result<tables> readTables(platform::IpHelper& ip) {
  tables out;
  for (uint16_t family : {kAfInet, kAfInet6}) {
    auto addresses = ip.GetUnicastIpAddressTable(family);
    if (!addresses.ok()) return Errorf("reading the addresses: %w", addresses.error());
    out.addresses.insert(out.addresses.end(), addresses->begin(), addresses->end());
    auto routes = ip.GetIpForwardTable2(family);
    if (!routes.ok()) return Errorf("reading the routes: %w", routes.error());
    out.routes.insert(out.routes.end(), routes->begin(), routes->end());
  }
  return out;
}

// Windows makes some rows itself, and makes them again on the simulated
// stack the snapshot is loaded into: the link-local and loopback addresses
// of an IP interface (prefix origin "well known"), and the routes of each
// address and link (the on-link prefix, the host, broadcast and multicast
// routes: origin "well known"). Those are left out, so the loader adds no
// row beside the stack's own. Every other row is kept, whoever made it: an
// administrator, DHCP, router advertisements, other software. The loader
// makes them as plain rows; their origin is not carried.
bool windowsMakesItself(const platform::UnicastAddressRow& a) {
  return a.prefix_origin == platform::kIpPrefixOriginWellKnown;
}
bool windowsMakesItself(const platform::RouteRow& r) {
  return r.origin == platform::kNlroWellKnown;
}

Result<NetworkInterface> readInterface(platform::IpHelper& ip, const platform::InterfaceRow& row,
                                       const tables& t) {
  NetworkInterface out;
  out.alias = row.alias;
  out.luid = row.interface_luid;
  out.type = typeOfLuid(row.interface_luid);
  out.oper_status = row.oper_status;
  out.mtu = row.mtu;
  // An interface without a GUID is still kept, with `guid` unset.
  auto guid = ip.ConvertInterfaceLuidToGuid(row.interface_luid);
  if (guid.ok()) {
    out.guid = *guid;
  } else if (!notFoundAnswer(guid.error())) {
    return Errorf("reading the GUID: %w", guid.error());
  }
  // Each family is paired with the place its settings go. An interface may lack one family, for
  // example when IPv6 is not bound to it; that family's settings then stay as they were
  // constructed.
  for (const auto& [family, settings] : {std::pair{kAfInet, &out.ipv4}, {kAfInet6, &out.ipv6}}) {
    platform::IpInterfaceRow key;
    key.family = family;
    key.interface_luid = row.interface_luid;
    auto ip_interface = ip.GetIpInterfaceEntry(key);
    if (ip_interface.ok()) {
      *settings = settingsOf(*ip_interface);
    } else if (!notFoundAnswer(ip_interface.error())) {
      return Errorf("reading the %s interface: %w", family == kAfInet ? "IPv4" : "IPv6",
                    ip_interface.error());
    }
  }
  // The tables cover the whole machine, so rows are matched by LUID, which is unique to an
  // interface.
  for (const auto& a : t.addresses) {
    if (a.interface_luid != row.interface_luid || windowsMakesItself(a)) continue;
    out.addresses.push_back(prefixOfRow(a));
  }
  for (const auto& r : t.routes) {
    if (r.interface_luid != row.interface_luid || windowsMakesItself(r)) continue;
    out.routes.push_back(routeOfRow(r));
  }
  return out;
}

}  // namespace

std::optional<NetworkInterface> TunnelInterface(const LiveReading& reading) {
  // readNetwork leaves the LUID at 0 when no interface has the tunnel's alias, and adds at most
  // one interface otherwise, so front() is the tunnel's.
  if (reading.tunnel_luid == 0 || reading.snapshot.interfaces.empty()) return std::nullopt;
  const SnapshotInterface& read = reading.snapshot.interfaces.front();
  NetworkInterface out;
  out.alias = read.alias.value_or("");
  out.luid = reading.tunnel_luid;
  // The snapshot's interface is not a full interface row, so the type is taken from the LUID.
  out.type = typeOfLuid(reading.tunnel_luid);
  out.guid = read.guid;
  // It runs: its interface is up.
  out.oper_status = platform::kIfOperStatusUp;
  for (const auto& [family, settings] :
       {std::pair{&read.v4, &out.ipv4}, std::pair{&read.v6, &out.ipv6}}) {
    if (family->ip_interface) {
      *settings = settingsOf(*family->ip_interface);
      // The MTU comes from the IP interfaces here. IPv6 is handled second, so with 1420 for IPv4
      // and 1400 for IPv6 the result is 1400.
      out.mtu = family->ip_interface->nl_mtu;
    }
    // No row is skipped here: readFamily already left out those the system made.
    for (const auto& a : family->addresses) {
      out.addresses.push_back(prefixOfRow(a));
    }
    for (const auto& r : family->routes) {
      out.routes.push_back(routeOfRow(r));
    }
  }
  return out;
}

Result<LiveMachine> ReadLiveMachine(const LiveSystem& system, const std::string& tunnel) {
  auto reading = ReadLiveSystem(system, tunnel);
  if (!reading.ok()) return std::move(reading).error();
  LiveMachine out;
  out.reading = std::move(*reading);
  // Taken from `out.reading`, because `reading` has just been moved from.
  out.network.other_filters = out.reading.other_filters;
  auto rows = system.ip_helper.GetIfTable2();
  if (!rows.ok()) return Errorf("listing the interfaces: %w", rows.error());
  auto t = readTables(system.ip_helper);
  if (!t.ok()) return std::move(t).error();
  for (const auto& row : *rows) {
    // The tunnel's interface is already in `out.reading`; keeping it here too would give it twice
    // to a caller that adds TunnelInterface to this network.
    if (sameAlias(row.alias, tunnel)) continue;
    auto iface = readInterface(system.ip_helper, row, *t);
    if (!iface.ok()) return Errorf("interface \"%s\": %w", row.alias, iface.error());
    out.network.interfaces.push_back(std::move(*iface));
  }
  return out;
}

}  // namespace orvel::simulation
