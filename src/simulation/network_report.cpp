// The network part of the system report (see system_report.h).
#include <algorithm>
#include <cstdio>

#include "simulation/system_report.h"

namespace orvel::simulation {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

// The zone index goes on the end as "%5" for scope 5, and only for IPv6; a scope of 0 adds
// nothing.
std::string socketText(const platform::SocketAddress& a) {
  std::string text = ReportAddressText(a.family, a.bytes.data());
  if (a.family == kAfInet6 && a.scope_id != 0) text += "%" + std::to_string(a.scope_id);
  return text;
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

std::string guidText(const std::optional<platform::InterfaceGuid>& guid) {
  if (!guid) return "none";
  const auto& b = guid->bytes;
  char text[40];
  // The GUID's fields lie little-endian in memory.
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

std::string joinedFields(const ReportFields& fields, size_t from, size_t to) {
  std::string line;
  for (size_t j = from; j < fields.size() && j < to; ++j) {
    line += (line.empty() ? "" : ", ") + fields[j].first + " " + fields[j].second;
  }
  return line;
}

// A few fields to a line, so a difference shows at a glance.
std::vector<std::string> interfaceLines(const platform::IpInterfaceRow& r) {
  const ReportFields fields = IpInterfaceFields(r);
  std::vector<std::string> lines;
  constexpr size_t kPerLine = 3;
  for (size_t i = 0; i < fields.size(); i += kPerLine) {
    lines.push_back(joinedFields(fields, i, i + kPerLine));
  }
  return lines;
}

std::string addressLine(const platform::UnicastAddressRow& a) {
  const ReportFields fields = AddressFields(a);
  return AddressName(a) + ": " + joinedFields(fields, 0, fields.size());
}

std::string routeLine(const platform::RouteRow& r) {
  const ReportFields fields = RouteFields(r);
  std::string name = socketText(r.destination.prefix) + "/" +
                     std::to_string(r.destination.prefix_length) + " via " + socketText(r.next_hop);
  return name + ": " + joinedFields(fields, 0, fields.size());
}

std::string dnsText(const SnapshotDns& dns) {
  return "DNS servers: " + ReportList(dns.servers) + "; search: " + ReportList(dns.search);
}

}  // namespace

std::string ReportList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out.empty() ? "none" : out;
}

// Every field of the row but the interface's LUID, index, identifier and
// zone indices, which the system picks.
ReportFields IpInterfaceFields(const platform::IpInterfaceRow& r) {
  ReportFields fields;
  auto field = [&](const char* name, const std::string& value) {
    fields.emplace_back(name, value);
  };
  auto number = [&](const char* name, uint64_t value) { field(name, std::to_string(value)); };
  number("metric", r.metric);
  field("automatic metric", yesNo(r.use_automatic_metric));
  number("MTU", r.nl_mtu);
  number("router discovery", r.router_discovery_behavior);
  number("DAD transmits", r.dad_transmits);
  field("managed address configuration", yesNo(r.managed_address_configuration_supported));
  field("other stateful configuration", yesNo(r.other_stateful_configuration_supported));
  number("max reassembly", r.max_reassembly_size);
  number("router advertisement interval", r.min_router_advertisement_interval);
  number("to", r.max_router_advertisement_interval);
  field("advertising", yesNo(r.advertising_enabled));
  field("forwarding", yesNo(r.forwarding_enabled));
  field("weak host send", yesNo(r.weak_host_send));
  field("weak host receive", yesNo(r.weak_host_receive));
  field("neighbor unreachability detection", yesNo(r.use_neighbor_unreachability_detection));
  field("advertise default route", yesNo(r.advertise_default_route));
  number("base reachable time", r.base_reachable_time);
  number("retransmit time", r.retransmit_time);
  number("path MTU discovery timeout", r.path_mtu_discovery_timeout);
  number("link-local address behavior", r.link_local_address_behavior);
  number("link-local address timeout", r.link_local_address_timeout);
  number("site prefix length", r.site_prefix_length);
  field("connected", yesNo(r.connected));
  field("wake-up patterns", yesNo(r.supports_wake_up_patterns));
  field("neighbor discovery", yesNo(r.supports_neighbor_discovery));
  field("router discovery supported", yesNo(r.supports_router_discovery));
  number("reachable time", r.reachable_time);
  number("transmit offload", r.transmit_offload);
  number("receive offload", r.receive_offload);
  field("disable default routes", yesNo(r.disable_default_routes));
  return fields;
}

std::string AddressName(const platform::UnicastAddressRow& a) {
  return socketText(a.address) + "/" + std::to_string(a.on_link_prefix_length);
}

ReportFields AddressFields(const platform::UnicastAddressRow& a) {
  return {
      {"prefix origin", std::to_string(a.prefix_origin)},
      {"suffix origin", std::to_string(a.suffix_origin)},
      {"lifetimes", std::to_string(a.valid_lifetime) + "/" + std::to_string(a.preferred_lifetime)},
      {"DAD state", std::to_string(a.dad_state)},
      {"skip as source", yesNo(a.skip_as_source)},
      {"scope", std::to_string(a.scope_id)}};
}

std::string RouteName(const platform::RouteRow& r) {
  std::string name =
      socketText(r.destination.prefix) + "/" + std::to_string(r.destination.prefix_length);
  const bool direct = std::all_of(r.next_hop.bytes.begin(), r.next_hop.bytes.end(),
                                  [](uint8_t b) { return b == 0; });
  return direct ? name : name + " via " + socketText(r.next_hop);
}

// Every field but the interface's LUID and index and the age.
ReportFields RouteFields(const platform::RouteRow& r) {
  return {
      {"metric", std::to_string(r.metric)},
      {"protocol", std::to_string(r.protocol)},
      {"origin", std::to_string(r.origin)},
      {"lifetimes", std::to_string(r.valid_lifetime) + "/" + std::to_string(r.preferred_lifetime)},
      {"site prefix length", std::to_string(r.site_prefix_length)},
      {"loopback", yesNo(r.loopback)},
      {"autoconfigure", yesNo(r.autoconfigure_address)},
      {"publish", yesNo(r.publish)},
      {"immortal", yesNo(r.immortal)}};
}

std::string NetworkReport(const SystemSnapshot& snapshot) {
  std::string out;
  for (const SnapshotInterface& iface : snapshot.interfaces) {
    out += "interface " + iface.alias.value_or("(gone)") + ": GUID " + guidText(iface.guid) + "\n";
    for (const SnapshotFamily* f : {&iface.v4, &iface.v6}) {
      const std::string name = f == &iface.v4 ? "v4" : "v6";
      if (f->ip_interface) {
        for (const std::string& line : interfaceLines(*f->ip_interface)) {
          out += "  " + name + " interface: " + line + "\n";
        }
      } else {
        out += "  " + name + ": no interface\n";
      }
      // Sorted: the order of the table is the order of the calls, which is
      // the program's business only where it matters to Windows.
      std::vector<std::string> lines;
      for (const auto& a : f->addresses)
        lines.push_back("  " + name + " address " + addressLine(a));
      std::sort(lines.begin(), lines.end());
      for (const std::string& line : lines) out += line + "\n";
      lines.clear();
      for (const auto& r : f->routes) lines.push_back("  " + name + " route " + routeLine(r));
      std::sort(lines.begin(), lines.end());
      for (const std::string& line : lines) out += line + "\n";
      if (f->dns) out += "  " + name + " " + dnsText(*f->dns) + "\n";
    }
  }
  for (const SnapshotKeptDns& kept : snapshot.kept_dns) {
    out += "DNS kept under " + guidText(kept.guid) + ": " +
           (kept.family == kAfInet ? "v4 " : "v6 ") + dnsText(kept.dns) + "\n";
  }
  return out;
}

}  // namespace orvel::simulation
