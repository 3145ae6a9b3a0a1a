/*
 * Turns two snapshots into lines of text, one for each difference, by walking the expected side
 * and looking up its counterpart on the system by name. Interfaces are matched by alias,
 * addresses, routes and firewall objects by their report names. A match is compared and struck
 * from the lookup, so whatever is left over is reported as not expected. Values are compared as
 * the report's text. One collector is passed through the network comparison, then the firewall
 * comparison, and finally emptied into the result. The system comes first in each argument pair;
 * swapping the two would turn missing parts into unexpected ones.
 */
#include "simulation/snapshot_comparison.h"

#include <algorithm>
#include <map>

#include "simulation/system_report.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::simulation {

// What the tunnel sets is compared; what Windows keeps for itself is not,
// so a real machine does not fail on it.
const std::vector<WindowsSetField> kWindowsSetFields = {
    {"interface", "max reassembly", "the stack's own buffer limit"},
    {"interface", "router advertisement interval", "a router's setting, the system's default"},
    {"interface", "to", "a router's setting, the system's default"},
    {"interface", "advertising", "the system's default for a new interface"},
    {"interface", "forwarding", "the system's default for a new interface"},
    {"interface", "weak host send", "the system's default for a new interface"},
    {"interface", "weak host receive", "the system's default for a new interface"},
    {"interface", "neighbor unreachability detection", "the system's default"},
    {"interface", "advertise default route", "the system's default for a new interface"},
    {"interface", "base reachable time", "neighbor discovery's timer, the system's"},
    {"interface", "retransmit time", "neighbor discovery's timer, the system's"},
    {"interface", "path MTU discovery timeout", "the system's timer"},
    {"interface", "link-local address behavior", "the system's default"},
    {"interface", "link-local address timeout", "the system's timer"},
    {"interface", "site prefix length", "the system reports its own value back"},
    {"interface", "connected", "the link's state, which the driver reports"},
    {"interface", "wake-up patterns", "what the adapter supports"},
    {"interface", "neighbor discovery", "what the adapter supports"},
    {"interface", "router discovery supported", "what the adapter supports"},
    {"interface", "reachable time", "randomized by the system from the base reachable time"},
    {"interface", "transmit offload", "what the driver offloads"},
    {"interface", "receive offload", "what the driver offloads"},
    {"interface", "disable default routes", "the system's default for a new interface"},
    {"address", "lifetimes", "counted down by the system"},
    {"address", "DAD state", "duplicate address detection runs on the system's schedule"},
    {"address", "scope", "the system's zone numbering"},
    {"route", "protocol", "set by the system for every row made through the API"},
    {"route", "origin", "set by the system for every row made through the API"},
    {"route", "lifetimes", "counted down by the system"},
    {"route", "site prefix length", "the system's default of a new row"},
    {"route", "loopback", "the system's default of a new row"},
    {"route", "autoconfigure", "the system's default of a new row"},
    {"route", "publish", "the system's default of a new row"},
    {"route", "immortal", "the system's default of a new row"},
};

namespace {

// The table has one set of entries for both families, so "v4 interface" and "v6 interface" are
// first cut to "interface": for "v6 interface", "forwarding" is found and skipped, while "metric"
// is not listed and gets compared. Other kinds must equal the table's part exactly.
bool windowsSets(const std::string& part, const std::string& field) {
  const std::string kind = part.ends_with("interface") ? "interface" : part;
  return std::any_of(kWindowsSetFields.begin(), kWindowsSetFields.end(),
                     [&](const WindowsSetField& f) { return kind == f.part && field == f.field; });
}

// Collects the lines in the order the comparisons are made. Nothing is sorted or merged
// afterwards, so the order of the calls is the order of the output.
class differences {
 public:
  // Equal texts add nothing. An empty field name is for a part that is a single value, such as a
  // DNS list; it leaves out the name and the space after it.
  void value(const std::string& part, const std::string& field, const std::string& system,
             const std::string& expected) {
    if (system == expected) return;
    lines_.push_back(part + ": " + (field.empty() ? "" : field + " ") + system +
                     " on the system, " + expected + " expected");
  }
  void missing(const std::string& part) { lines_.push_back(part + ": missing"); }
  void extra(const std::string& part) { lines_.push_back(part + ": on the system, not expected"); }

  // Every field both have that Windows does not set itself.
  void fields(const std::string& part, const std::string& kind, const ReportFields& system,
              const ReportFields& expected) {
    // Fields are paired by position and labelled from the expected side, so both lists must come
    // from the same field function. The tail of a longer list is not compared; a caller to whom
    // the length matters checks it itself, as compareFirewall does for conditions.
    for (size_t i = 0; i < expected.size() && i < system.size(); ++i) {
      if (windowsSets(kind, expected[i].first)) continue;
      value(part, expected[i].first, system[i].second, expected[i].second);
    }
  }

  // The rows of two lists matched by name (the n-th of a name with the
  // n-th), then compared field by field.
  template <typename Row>
  void rows(const std::string& kind, const std::vector<Row>& system,
            const std::vector<Row>& expected, std::string (*name)(const Row&),
            ReportFields (*fieldsOf)(const Row&)) {
    // Names may repeat, hence a multimap: two system rows against three expected rows of one name
    // give two comparisons and one missing line. The pointers refer into `system`, which outlives
    // the call.
    std::multimap<std::string, const Row*> on_system;
    for (const Row& r : system) on_system.emplace(name(r), &r);
    std::vector<std::string> names;
    for (const Row& r : expected) {
      const std::string n = name(r);
      const std::string part = kind + " " + n;
      auto it = on_system.find(n);
      if (it == on_system.end()) {
        missing(part);
        continue;
      }
      fields(part, kind, fieldsOf(*it->second), fieldsOf(r));
      // A system row answers for one expected row only. Left in place, it could be matched again
      // and would also be reported as extra below.
      on_system.erase(it);
    }
    std::vector<std::string> left;
    for (const auto& [n, row] : on_system) left.push_back(kind + " " + n);
    for (const std::string& part : left) extra(part);
  }

  // Moves the lines out, so it belongs after the last comparison.
  std::vector<std::string> take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

// An absent GUID becomes a text of its own, so a GUID on one side only shows as a difference and
// two absent ones agree.
std::string guidOf(const std::optional<platform::InterfaceGuid>& guid) {
  if (!guid) return "none";
  platform::AdapterGuid as_adapter;
  as_adapter.bytes = guid->bytes;
  return std::string(tunnel::GuidString(as_adapter));
}

// An IP interface present on one side only gives a single line without its fields; the addresses,
// routes and DNS settings are compared all the same.
void compareFamily(const std::string& name, const SnapshotFamily& system,
                   const SnapshotFamily& expected, differences& d) {
  const std::string part = name + " interface";
  if (expected.ip_interface && !system.ip_interface) d.missing(part);
  if (!expected.ip_interface && system.ip_interface) d.extra(part);
  if (expected.ip_interface && system.ip_interface) {
    d.fields(part, part, IpInterfaceFields(*system.ip_interface),
             IpInterfaceFields(*expected.ip_interface));
  }
  d.rows<platform::UnicastAddressRow>("address", system.addresses, expected.addresses, &AddressName,
                                      &AddressFields);
  d.rows<platform::RouteRow>("route", system.routes, expected.routes, &RouteName, &RouteFields);
  // Absent DNS settings count as empty lists, so they match an expectation whose server and search
  // lists are empty.
  const SnapshotDns none;
  const SnapshotDns& s = system.dns.value_or(none);
  const SnapshotDns& e = expected.dns.value_or(none);
  d.value("DNS " + name, "", ReportList(s.servers), ReportList(e.servers));
  d.value("DNS search " + name, "", ReportList(s.search), ReportList(e.search));
}

void compareNetwork(const SystemSnapshot& system, const SystemSnapshot& expected, differences& d) {
  std::map<std::string, const SnapshotInterface*> on_system;
  for (const auto& i : system.interfaces) on_system[i.alias.value_or("(gone)")] = &i;
  for (const auto& e : expected.interfaces) {
    const std::string alias = e.alias.value_or("(gone)");
    auto it = on_system.find(alias);
    if (it == on_system.end()) {
      // This one line stands for the whole interface; its addresses, routes and DNS settings are
      // not listed as missing too.
      d.missing("interface " + alias);
      continue;
    }
    const SnapshotInterface& s = *it->second;
    d.value("interface " + alias, "GUID", guidOf(s.guid), guidOf(e.guid));
    compareFamily("v4", s.v4, e.v4, d);
    compareFamily("v6", s.v6, e.v6, d);
    on_system.erase(it);
  }
  for (const auto& [alias, i] : on_system) d.extra("interface " + alias);
}

// The kind is part of the key, so objects of different kinds that share a name are not matched
// with each other.
std::string objectName(const ReportObject& o) { return o.kind + " \"" + o.name + "\""; }

void compareFirewall(const SystemSnapshot& system, const SystemSnapshot& expected, differences& d) {
  // The map owns its objects, as the list they are moved from lasts only for this loop. A renamed
  // filter finds no match here and gives one missing and one extra line.
  std::multimap<std::string, ReportObject> on_system;
  for (auto& o : FirewallObjects(system)) on_system.emplace(objectName(o), std::move(o));
  for (const ReportObject& e : FirewallObjects(expected)) {
    const std::string part = objectName(e);
    auto it = on_system.find(part);
    if (it == on_system.end()) {
      d.missing(part);
      continue;
    }
    const ReportObject& s = it->second;
    d.value(part, "description", "\"" + s.description + "\"", "\"" + e.description + "\"");
    auto conditions = [](const ReportObject& o) {
      return std::count_if(o.fields.begin(), o.fields.end(),
                           [](const auto& f) { return f.first == "condition"; });
    };
    // The field comparison stops at the shorter list, so the counts are compared separately: three
    // conditions against two expected give "conditions 3 on the system, 2 expected".
    if (conditions(s) != conditions(e)) {
      d.value(part, "conditions", std::to_string(conditions(s)), std::to_string(conditions(e)));
    }
    // Conditions are numbered from 1 in the engine's order.
    ReportFields sf = s.fields, ef = e.fields;
    // The count restarts for each side. Only the labels change, in copies, so that a line tells
    // which of several conditions differs.
    for (ReportFields* fields : {&sf, &ef}) {
      int n = 0;
      for (auto& [label, value] : *fields) {
        if (label == "condition") label += " " + std::to_string(++n);
      }
    }
    d.fields(part, e.kind, sf, ef);
    // `s` refers into this entry, so the entry can go only after its last use.
    on_system.erase(it);
  }
  std::vector<std::string> left;
  for (const auto& [part, o] : on_system) left.push_back(part);
  for (const std::string& part : left) d.extra(part);
}

}  // namespace

std::vector<std::string> CompareSnapshots(const SystemSnapshot& system,
                                          const SystemSnapshot& expected) {
  differences d;
  compareNetwork(system, expected, d);
  compareFirewall(system, expected, d);
  return d.take();
}

}  // namespace orvel::simulation
