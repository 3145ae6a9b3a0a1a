/*
 * Fills an IP stack with the interfaces a starting network describes. The LUIDs of all interfaces
 * are settled first; then each interface is added, followed by its IP interfaces with their
 * settings, its addresses and its routes. The stack's `faults` pointer is detached during the
 * loading and put back afterwards. The first failure ends the work, and its error is wrapped on
 * the way out to name the interface and the item; what was added before it stays in the stack.
 */
#include "simulation/starting_network.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/format.h"

namespace orvel::simulation {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

platform::SocketAddress socketOfAddress(const conf::IPAddress& address) {
  platform::SocketAddress out;
  out.family = static_cast<uint16_t>(address.Family());
  std::copy_n(address.Bytes(), address.ByteLength(), out.bytes.begin());
  return out;
}

std::string familyKeyword(uint16_t family) { return family == kAfInet ? "ipv4" : "ipv6"; }

// Writes the given settings into the family's IP interface, through the
// port as any program would (the caller keeps the calls out of the record).
Status applySettings(platform::sim::IpStack& stack, uint64_t luid, uint16_t family,
                     const IpInterfaceSettings& s) {
  // This asks whether a setting is given, not what it is, so automatic metric switched off counts
  // too. A metric alone does not: it needs no row and is set by the last step.
  const bool row_fields = s.automatic_metric || s.mtu || s.router_discovery || s.dad_transmits ||
                          s.managed_address_configuration || s.other_stateful_configuration;
  if (row_fields) {
    platform::IpInterfaceRow key = stack.InitializeIpInterfaceEntry();
    key.interface_luid = luid;
    key.family = family;
    // The current row is read first, so that settings not given keep their values when the whole
    // row is written back.
    Result<platform::IpInterfaceRow> row = stack.GetIpInterfaceEntry(key);
    if (!row.ok()) return std::move(row).error();
    // Windows reports a site prefix length of 64 for IPv4 too and refuses
    // it back.
    if (family == kAfInet && row->site_prefix_length > 32) row->site_prefix_length = 0;
    if (s.automatic_metric) row->use_automatic_metric = *s.automatic_metric;
    if (s.metric) row->metric = *s.metric;
    if (s.mtu) row->nl_mtu = *s.mtu;
    if (s.router_discovery) row->router_discovery_behavior = *s.router_discovery;
    if (s.dad_transmits) row->dad_transmits = *s.dad_transmits;
    if (s.managed_address_configuration) {
      row->managed_address_configuration_supported = *s.managed_address_configuration;
    }
    if (s.other_stateful_configuration) {
      row->other_stateful_configuration_supported = *s.other_stateful_configuration;
    }
    ORVEL_RETURN_IF_ERROR(stack.SetIpInterfaceEntry(*row));
  }
  // With automatic metric the system keeps the metric it computed; this is
  // that computation's result.
  if (s.metric) stack.SetInterfaceMetric(luid, family, *s.metric);
  return Ok();
}

// Adds the route, or adapts one the stack already holds with the same destination and next hop.
Status addRoute(platform::sim::IpStack& stack, uint64_t luid, const NetworkRoute& route) {
  const uint16_t family = static_cast<uint16_t>(route.destination.Family());
  platform::RouteRow row = stack.InitializeIpForwardEntry();
  row.interface_luid = luid;
  row.destination.prefix = socketOfAddress(route.destination.Addr());
  row.destination.prefix_length = static_cast<uint8_t>(route.destination.Bits());
  row.next_hop = socketOfAddress(route.next_hop);
  row.metric = route.metric;
  for (platform::RouteRow made : stack.Routes(luid, family)) {
    if (made.destination != row.destination || made.next_hop != row.next_hop) continue;
    if (made.metric == route.metric) return Ok();
    // A route held with metric 256 where 5 is asked for is taken out and added again with 5,
    // keeping its other fields. `made` is a copy, so it stays usable after the removal.
    ORVEL_RETURN_IF_ERROR(stack.RemoveRoute(made));
    made.metric = route.metric;
    return stack.AddRoute(made);
  }
  return stack.AddRoute(row);
}

bool hasAddress(const platform::sim::IpStack& stack, uint64_t luid, const conf::IPPrefix& p) {
  const platform::SocketAddress address = socketOfAddress(p.Addr());
  for (const platform::UnicastAddressRow& a : stack.Addresses(luid, address.family)) {
    if (a.address == address && a.on_link_prefix_length == p.Bits()) return true;
  }
  return false;
}

Status loadInterface(platform::sim::IpStack& stack, const NetworkInterface& i, uint64_t luid) {
  stack.AddInterface(i.alias, i.mtu, i.oper_status, luid, i.guid);
  for (const auto& [family, settings] : {std::pair{kAfInet, &i.ipv4}, {kAfInet6, &i.ipv6}}) {
    // A family without settings gets no IP interface at all.
    if (!*settings) continue;
    Status made = stack.AddIpInterface(luid, family);
    if (made.ok()) made = applySettings(stack, luid, family, **settings);
    if (!made.ok()) return Errorf("%s: %w", familyKeyword(family), made.error());
  }
  for (const conf::IPPrefix& address : i.addresses) {
    if (hasAddress(stack, luid, address)) continue;
    const Status added = stack.AddAddress(luid, socketOfAddress(address.Addr()),
                                          static_cast<uint8_t>(address.Bits()));
    if (!added.ok()) return Errorf("address %s: %w", address.String(), added.error());
  }
  for (const NetworkRoute& route : i.routes) {
    const Status added = addRoute(stack, luid, route);
    if (!added.ok()) return Errorf("route %s: %w", route.destination.String(), added.error());
  }
  return Ok();
}

}  // namespace

// The type takes the top 16 bits, the ordinal the next 24, and the low 24 stay zero: type 6,
// ordinal 1 gives 0x0006000001000000. The casts come before the shifts, which would not fit in 32
// bits.
uint64_t LuidOfType(uint32_t type, uint32_t ordinal) {
  return static_cast<uint64_t>(type & 0xffff) << 48 | static_cast<uint64_t>(ordinal & 0xffffff)
                                                          << 24;
}

Result<LoadedNetwork> LoadStartingNetwork(platform::sim::IpStack& stack,
                                          const StartingNetwork& network) {
  // The LUIDs the network gives, then one per type and ordinal for each
  // interface without, past those.
  std::set<uint64_t> used;
  // Given LUIDs are gathered before any is generated, so a generated one also avoids those of
  // later interfaces. A LUID given twice is refused before the stack is touched.
  for (const NetworkInterface& i : network.interfaces) {
    if (i.luid && !used.insert(*i.luid).second) {
      return Errorf("interface \"%s\": LUID 0x%x used twice", i.alias, *i.luid);
    }
  }
  std::vector<uint64_t> luids;
  std::map<uint32_t, uint32_t> of_type;
  for (const NetworkInterface& i : network.interfaces) {
    uint64_t luid = i.luid.value_or(0);
    // Ordinals start at 1 for each type. If ordinal 1 of type 6 is already given to another
    // interface, one without a LUID gets ordinal 2, 0x0006000002000000.
    while (luid == 0 || (!i.luid && used.count(luid) != 0)) {
      luid = LuidOfType(i.type, ++of_type[i.type]);
    }
    used.insert(luid);
    luids.push_back(luid);
  }

  // The machine as it was before any program ran: none of this is a call
  // of the program under test.
  platform::sim::CallFaults* const faults = std::exchange(stack.faults, nullptr);
  LoadedNetwork loaded;
  Status status = Ok();
  // Failures are kept in `status` instead of returned here, so that the pointer taken out above is
  // put back on either outcome.
  for (size_t n = 0; n < network.interfaces.size() && status.ok(); ++n) {
    const NetworkInterface& i = network.interfaces[n];
    status = loadInterface(stack, i, luids[n]);
    if (status.ok()) {
      // The LUIDs keep the order of the network's interfaces, so the first entry belongs to its
      // first interface.
      loaded.interfaces.push_back(luids[n]);
    } else {
      status = Errorf("interface \"%s\": %w", i.alias, status.error());
    }
  }
  stack.faults = faults;
  if (!status.ok()) return status.error();
  return loaded;
}

}  // namespace orvel::simulation
