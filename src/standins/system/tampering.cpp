/*
 * Carries out control lines that change the tunnel's routes, filters or DNS servers directly in
 * the simulated stack and engine. ApplyTampering splits a line into verb and argument and picks
 * the helper, which answers "ok" or a reason. Each change leaves in s.tampering what restore needs
 * to undo it. The foreign session is also entered in the ownership maps, so the published state
 * lists it like a client's.
 */
#include "standins/system/tampering.h"

#include <cstdint>
#include <sstream>

#include "base/utf.h"
#include "platform/net/wfp_keys.h"
#include "simulation/system_report.h"

namespace orvel::standin {
namespace {

namespace platform = orvel::platform;

// The process id the foreign provider's session is listed under: Windows'
// own System process, which no client of the Wine runs ever has.
constexpr uint32_t kForeignProcessId = 4;
// restore erases the provider's map entry by this same key, so the key need not be remembered in
// s.tampering.
constexpr platform::WfpGuid kForeignProviderKey{
    0x0F0E1D2Cu, 0x3B4A, 0x4958, {0x86, 0x77, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
constexpr char16_t kForeignFilterName[] = u"Foreign permit-all (planted)";

// With several adapters this picks the one with the lowest LUID, as the map is sorted by it. A
// restore finds the same adapter only while that choice is unchanged.
std::optional<uint64_t> tunnelAdapter(const SystemState& s) {
  if (s.adapter_owners.empty()) return std::nullopt;
  return s.adapter_owners.begin()->first;
}

// The sublayer a client process added: the tunnel's, since the machine has
// no other client adding one while the runs plant their changes.
std::optional<platform::WfpGuid> tunnelSublayer(const SystemState& s) {
  for (const auto& l : s.engine.Sublayers()) {
    auto made = s.object_sessions.find(platform::WfpGuidString(l.subLayerKey));
    // Both lookups must succeed: the sublayer needs a recorded session, and that session must
    // still have an owner. The foreign session has an owner too but adds no sublayer, so it cannot
    // be picked here.
    if (made != s.object_sessions.end() && s.session_owners.count(made->second)) {
      return l.subLayerKey;
    }
  }
  return std::nullopt;
}

// Finds the route by comparing text, so the prefix must be spelled just as the report writes it: a
// length given as /08 does not match /8. Only the first match is removed, with IPv4 searched
// before IPv6.
std::string deleteRoute(SystemState& s, const std::string& prefix) {
  const auto adapter = tunnelAdapter(s);
  if (!adapter) return "no adapter";
  for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
    for (const auto& r : s.stack.Routes(*adapter, family)) {
      const std::string text = simulation::ReportAddressText(r.destination.prefix.family,
                                                             r.destination.prefix.bytes.data()) +
                               "/" + std::to_string(int{r.destination.prefix_length});
      if (text != prefix) continue;
      const Status removed = s.stack.RemoveRoute(r);
      if (!removed.ok()) return removed.error().Message();
      // Recorded only after the removal succeeded, so restore does not add a route that never
      // left.
      s.tampering.deleted_routes.push_back(r);
      return "ok";
    }
  }
  return "no route " + prefix + " on the adapter";
}

std::string addForeignPermit(SystemState& s) {
  if (s.tampering.foreign_session) return "a foreign filter is there already";
  const auto sublayer = tunnelSublayer(s);
  if (!sublayer) return "no sublayer of the tunnel";
  platform::WfpSession session;
  session.displayData.name = u"Foreign firewall";
  session.flags = platform::kFwpmSessionFlagDynamic;
  auto engine =
      s.engine.EngineOpenAs(kForeignProcessId, std::nullopt, platform::kRpcCAuthnWinnt, session);
  if (!engine.ok()) return engine.error().Message();
  s.session_owners[engine->value] = kForeignProcessId;
  // The handle is recorded before the provider and filter are added. If one of those steps fails,
  // restore can still close the session.
  s.tampering.foreign_session = engine->value;
  platform::WfpProvider provider;
  provider.providerKey = kForeignProviderKey;
  provider.displayData.name = u"Foreign firewall";
  if (const Status added = s.engine.ProviderAdd(*engine, provider); !added.ok()) {
    return added.error().Message();
  }
  // Gives the provider its session and pid in the published state. The filter needs no such entry,
  // because the engine returns its session with it.
  s.object_sessions[platform::WfpGuidString(provider.providerKey)] = engine->value;
  platform::WfpFilter filter;
  filter.displayData.name = kForeignFilterName;
  filter.providerKey = kForeignProviderKey;
  filter.layerKey = platform::kLayerAleAuthConnectV4;
  filter.subLayerKey = *sublayer;
  // Above every range-index weight the tunnel's filters have.
  filter.weight = platform::WfpValue::Uint64(UINT64_MAX);
  filter.action.type = platform::kFwpActionPermit;
  auto id = s.engine.FilterAdd(*engine, filter);
  return id.ok() ? "ok" : id.error().Message();
}

std::string setDnsServer(SystemState& s, const std::string& server) {
  const auto adapter = tunnelAdapter(s);
  if (!adapter || server.empty()) return "no adapter or no server";
  const auto guid = s.stack.GuidOf(*adapter);
  if (!guid) return "no GUID";
  const auto before = s.stack.Dns(*adapter, platform::kAfInet);
  // Only the first change saves the old servers. Going from A to B and then to C keeps A, which is
  // what restore must bring back. An interface without DNS settings is saved as an empty list, so
  // that the change still counts as made.
  if (!s.tampering.dns_servers_before) {
    s.tampering.dns_servers_before = before ? before->servers : std::vector<std::string>{};
  }
  platform::DnsInterfaceSettings settings;
  settings.version = 1;
  settings.flags = platform::kDnsSettingNameServer;
  settings.name_server = server;
  const Status set = s.stack.SetInterfaceDnsSettings(*guid, settings);
  return set.ok() ? "ok" : set.error().Message();
}

// Undoes the changes by kind: DNS servers, then the foreign session, then the routes. A failed
// step does not stop the later ones, and each record is cleared either way, so a second restore
// does not try again.
std::string restore(SystemState& s) {
  std::string result = "ok";
  // Keeps the first error only; later failures do not overwrite it.
  auto note = [&result](const Status& status) {
    if (!status.ok() && result == "ok") result = status.error().Message();
  };
  if (s.tampering.dns_servers_before) {
    if (const auto adapter = tunnelAdapter(s)) {
      std::string servers;
      // The servers are joined with commas because name_server takes a single string: a and b
      // become "a,b".
      for (const auto& d : *s.tampering.dns_servers_before)
        servers += (servers.empty() ? "" : ",") + d;
      platform::DnsInterfaceSettings settings;
      settings.version = 1;
      settings.flags = platform::kDnsSettingNameServer;
      settings.name_server = servers;
      if (const auto guid = s.stack.GuidOf(*adapter))
        note(s.stack.SetInterfaceDnsSettings(*guid, settings));
    }
    // Clearing the record lets the next dns-server line save the servers of its own time. This
    // happens even when the adapter is gone and nothing could be set.
    s.tampering.dns_servers_before.reset();
  }
  if (s.tampering.foreign_session) {
    // A dynamic session takes its provider and filter with it.
    note(s.engine.EngineClose(platform::WfpEngineHandle{*s.tampering.foreign_session}));
    // The engine knows nothing of these maps, so their entries are removed by hand; left behind,
    // they would tie a closed session to the foreign process.
    s.session_owners.erase(*s.tampering.foreign_session);
    s.object_sessions.erase(platform::WfpGuidString(kForeignProviderKey));
    s.tampering.foreign_session.reset();
  }
  // Routes return last deleted first: after deleting A and then B, B is added before A.
  for (auto r = s.tampering.deleted_routes.rbegin(); r != s.tampering.deleted_routes.rend(); ++r) {
    note(s.stack.AddRoute(*r));
  }
  s.tampering.deleted_routes.clear();
  return result;
}

}  // namespace

// Words are split at white space and anything after the second is ignored. A missing argument
// reaches the helper as an empty string, which setDnsServer refuses and deleteRoute matches to no
// route.
std::optional<std::string> ApplyTampering(SystemState& s, const std::string& command) {
  std::istringstream in(command);
  std::string verb, argument;
  in >> verb >> argument;
  if (verb == "delete-route") return deleteRoute(s, argument);
  if (verb == "foreign-permit-filter") return addForeignPermit(s);
  if (verb == "dns-server") return setDnsServer(s, argument);
  if (verb == "restore") return restore(s);
  return std::nullopt;
}

}  // namespace orvel::standin
