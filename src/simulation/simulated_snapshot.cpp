// The snapshot of the system report from the simulated machine's state.
#include "platform/net/sim/ip_stack.h"
#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"
#include "simulation/system_report.h"

namespace orvel::simulation {
namespace {

// No settings stay nullopt, which keeps them apart from settings that exist with empty lists.
std::optional<SnapshotDns> dnsOf(const std::optional<platform::sim::IpStack::DnsSettings>& dns) {
  if (!dns) return std::nullopt;
  return SnapshotDns{dns->servers, dns->search};
}

}  // namespace

// Adds one entry for each LUID in the order given, also when the stack has no row for it; the
// alias then keeps its initial value. Rows the system made are left out, so the lists hold what
// was configured on top.
void AddNetworkState(SystemSnapshot& snapshot, const platform::sim::IpStack& stack,
                     const std::vector<uint64_t>& adapters) {
  for (uint64_t luid : adapters) {
    SnapshotInterface iface;
    if (const auto row = stack.Interface(luid)) iface.alias = row->alias;
    iface.guid = stack.GuidOf(luid);
    for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
      SnapshotFamily& f = family == platform::kAfInet ? iface.v4 : iface.v6;
      f.ip_interface = stack.IpInterface(luid, family);
      for (const auto& a : stack.Addresses(luid, family)) {
        if (!platform::MadeBySystem(a)) f.addresses.push_back(a);
      }
      for (const auto& r : stack.Routes(luid, family)) {
        if (!platform::MadeBySystem(r)) f.routes.push_back(r);
      }
      f.dns = dnsOf(stack.Dns(luid, family));
    }
    snapshot.interfaces.push_back(std::move(iface));
  }
}

void AddKeptDns(SystemSnapshot& snapshot, const platform::sim::IpStack& stack,
                const std::vector<platform::InterfaceGuid>& gone) {
  for (const platform::InterfaceGuid& guid : gone) {
    for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
      const auto dns = dnsOf(stack.Dns(guid, family));
      // Settings with neither servers nor search domains count as nothing kept. An interface can
      // add two entries, one for each family.
      if (dns && (!dns->servers.empty() || !dns->search.empty())) {
        snapshot.kept_dns.push_back(SnapshotKeptDns{guid, family, *dns});
      }
    }
  }
}

void AddFirewallState(SystemSnapshot& snapshot, const platform::sim::SimWfp& engine,
                      const std::u16string& installationDirectory,
                      const std::function<std::string(uint64_t luid)>& interfaceName) {
  // Sessions are looked up by handle, so the handles 1 to 999 are tried in turn and those without
  // a session are skipped.
  for (uint64_t handle = 1; handle < 1000; ++handle) {
    if (auto session = engine.SessionOf(platform::WfpEngineHandle{handle})) {
      snapshot.sessions.push_back(std::move(*session));
    }
  }
  snapshot.providers = engine.Providers();
  snapshot.sublayers = engine.Sublayers();
  snapshot.filters = engine.Filters();
  const std::vector<uint8_t> id = platform::sim::SimWfp::AppIdOf(installationDirectory);
  std::u16string& text = snapshot.installation_app_id;
  text.clear();
  // Joins byte pairs, low byte first: 0x43 0x00 becomes 0x0043, "C". The bound i + 1 leaves out a
  // single byte at the end.
  for (size_t i = 0; i + 1 < id.size(); i += 2) {
    text.push_back(static_cast<char16_t>(id[i] | id[i + 1] << 8));
  }
  // Drops one closing zero, so the text compares and prints without its terminator.
  if (!text.empty() && text.back() == 0) text.pop_back();
  // Needs the filters copied above. Names are keyed by LUID, so an interface that several
  // conditions name gets one entry.
  for (const auto& f : snapshot.filters) {
    for (const auto& c : f.filterConditions) {
      if (c.fieldKey == platform::kConditionIpLocalInterface &&
          c.conditionValue.type == platform::WfpDataType::kUint64) {
        snapshot.interface_names[c.conditionValue.number] = interfaceName(c.conditionValue.number);
      }
    }
  }
}

}  // namespace orvel::simulation
