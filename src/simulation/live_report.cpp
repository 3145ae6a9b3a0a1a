/*
 * Reads what one tunnel has on the running system and writes it as a report. ReadLiveSystem asks
 * the service manager first, because the process id and program path found there later decide
 * which filtering sessions, providers and filters are the tunnel's; then it reads the network,
 * then the filtering engine. All steps fill one LiveReading, whose snapshot holds the tunnel's
 * objects, while filters of other software are only counted by layer. LiveReportText needs just
 * that reading and makes no system calls. Absent objects leave their fields empty, and most other
 * errors end the reading with a message naming the step.
 */
#include "simulation/live_report.h"

#include <algorithm>
#include <set>

#include "base/format.h"
#include "base/utf.h"
#include "conf/storage.h"
#include "platform/net/wfp_keys.h"
#include "simulation/system_report.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/firewall/session.h"

namespace orvel::simulation {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

// How many entries one enumeration call asks for.
constexpr uint32_t kEnumBatch = 64;

// The codes with which a lookup says that the thing is not there. Callers go on without it on
// these and pass other errors up, so adding a code here turns that failure into an empty field
// throughout the reading.
bool isNotFound(const Error& error) {
  const auto code = FindWindowsCode(error);
  return code == platform::kErrorNotFound || code == platform::kErrorFileNotFound ||
         code == platform::kErrorInvalidParameter;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  for (char c : text + ",") {
    if (c == ',' || c == ' ') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  return out;
}

// The program a service's command line starts: the quoted path, or the
// text up to ".exe".
std::string programOf(const std::string& command_line) {
  // The count leaves out both quotes: in "a.exe" with quotes the closing one is at index 6, so
  // five characters are taken from index 1. Without a closing quote everything after the first is
  // taken.
  if (!command_line.empty() && command_line[0] == '"') {
    return command_line.substr(1, command_line.find('"', 1) - 1);
  }
  // Only the copy is lowered, for the search; the result is cut from the original and keeps its
  // case. For C:\a.EXE /s the match is at 4, and the first 8 characters give C:\a.EXE. Without
  // ".exe" the text ends at the first space, or is taken whole when there is none.
  std::string lower = command_line;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t exe = lower.find(".exe");
  return exe == std::string::npos ? command_line.substr(0, command_line.find(' '))
                                  : command_line.substr(0, exe + 4);
}

// Joins byte pairs, low byte first, into UTF-16 units: 0x41 0x00 becomes "A". A single byte left
// at the end is ignored, and so are the terminating zeros that registry strings and application
// identifiers carry, which would otherwise end up in comparisons and in the report.
std::u16string textOf(const std::vector<uint8_t>& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

// What the service manager knows of the tunnel. The default value stands for a service that does
// not exist: not running, no process and no program.
struct serviceState {
  bool running = false;
  uint32_t process_id = 0;
  std::string program;  // empty: unknown
};

// Whether the process of id `pid` still runs. A service manager learns that
// its service's process ended only after it did (Wine's never does), so a
// service it reports running may have none; a process that cannot be asked
// is there.
bool processRuns(platform::ProcessQuery& processes, uint32_t pid) {
  auto process = processes.OpenProcess(pid);
  // Windows answers an unknown process id with the invalid parameter code. Other errors, such as
  // access denied, mean that there is a process, so they count as running.
  if (!process.ok()) return !HasWindowsCode(process.error(), platform::kErrorInvalidParameter);
  auto code = processes.GetExitCodeProcess(*process);
  // Closed before the exit code is looked at, so that the handle is released on both outcomes.
  processes.CloseHandle(*process);
  return !code.ok() || *code == platform::kStillActive;
}

// A missing service is a normal answer, since objects can outlive the service that made them; the
// rest of the reading then goes on with the default state. Other failures end the reading. Only
// the rights to query are asked for, so nothing here can change the service.
Result<serviceState> readService(platform::ServiceControl& services,
                                 platform::ProcessQuery& processes, const std::string& tunnel) {
  auto manager = services.OpenManager(platform::kScManagerConnect);
  if (!manager.ok()) return Errorf("connecting to the service manager: %w", manager.error());
  const std::string name = conf::ServiceNameOfTunnel(tunnel);
  auto service = (*manager)->OpenServiceByName(
      name, platform::kServiceQueryConfig | platform::kServiceQueryStatus);
  serviceState out;
  if (!service.ok()) {
    if (HasWindowsCode(service.error(), platform::kErrorServiceDoesNotExist)) return out;
    return Errorf("opening the service %s: %w", name, service.error());
  }
  auto status = (*service)->QueryStatusEx();
  if (!status.ok()) return Errorf("querying the service %s: %w", name, status.error());
  out.process_id = status->process_id;
  // Any state but stopped may count as running, starting and stopping included, provided that the
  // process is really there. The process id is kept even when the service is judged not running.
  out.running = status->current_state != platform::kServiceStopped && status->process_id != 0 &&
                processRuns(processes, status->process_id);
  auto config = (*service)->QueryConfig();
  if (!config.ok()) return Errorf("reading the service %s: %w", name, config.error());
  // The command line may hold arguments, and the filtering engine needs the path alone to form an
  // application identifier.
  out.program = programOf(config->binary_path_name);
  return out;
}

// The DNS settings of one family under `guid`: from GetInterfaceDnsSettings
// where the system has it, else from the two registry values the program
// writes on systems without it.
Result<std::optional<SnapshotDns>> readDns(const LiveSystem& system,
                                           const platform::InterfaceGuid& guid, uint16_t family) {
  // The IPv6 flag selects the family; without it the call answers for IPv4.
  auto settings = system.ip_helper.GetInterfaceDnsSettings(
      guid, family == kAfInet6 ? platform::kDnsSettingIpv6 : 0);
  if (settings.ok()) {
    // A family never given settings answers with neither flag nor text.
    const bool given = (settings->flags &
                        (platform::kDnsSettingNameServer | platform::kDnsSettingSearchList)) != 0 ||
                       !settings->name_server.empty() || !settings->search_list.empty();
    if (!given) return std::optional<SnapshotDns>{};
    return std::optional<SnapshotDns>(
        SnapshotDns{splitList(settings->name_server), splitList(settings->search_list)});
  }
  if (isNotFound(settings.error())) return std::optional<SnapshotDns>{};
  // The procedure not found code means that this system lacks the call, and only then is the
  // registry asked. Any other error is a real failure of a call that exists.
  if (!HasWindowsCode(settings.error(), platform::kErrorProcNotFound)) {
    return Errorf("reading the DNS settings: %w", settings.error());
  }
  // GuidString takes the adapter's GUID type, so the same bytes are carried over to it.
  platform::AdapterGuid as_adapter;
  as_adapter.bytes = guid.bytes;
  const std::string path =
      Sprintf("SYSTEM\\CurrentControlSet\\Services\\%s\\Parameters\\Interfaces\\%s",
              family == kAfInet ? "Tcpip" : "Tcpip6", tunnel::GuidString(as_adapter));
  auto key = system.registry.OpenKey(platform::RegistryRoot::kLocalMachine, path,
                                     platform::kKeyQueryValue);
  if (!key.ok()) {
    if (isNotFound(key.error())) return std::optional<SnapshotDns>{};
    return Errorf("opening %s: %w", path, key.error());
  }
  // Three outcomes are kept apart: an error, an absent value (an empty optional), and a text,
  // which may itself be empty. The data is UTF-16 and is turned into UTF-8 for the snapshot.
  auto text = [&](const char* name) -> Result<std::optional<std::string>> {
    auto value = (*key)->QueryValue(name);
    if (!value.ok()) {
      if (isNotFound(value.error())) return std::optional<std::string>{};
      return Errorf("reading %s of %s: %w", name, path, value.error());
    }
    return std::optional<std::string>(Utf16ToUtf8(textOf(value->data)));
  };
  auto servers = text("NameServer");
  if (!servers.ok()) return std::move(servers).error();
  auto search = text("SearchList");
  if (!search.ok()) return std::move(search).error();
  if (!*servers) return std::optional<SnapshotDns>{};
  // A missing search list counts as an empty one, so servers alone are enough for an answer.
  return std::optional<SnapshotDns>(
      SnapshotDns{splitList(**servers), splitList(search->value_or(""))});
}

Status readFamily(const LiveSystem& system, uint64_t luid, uint16_t family,
                  const std::optional<platform::InterfaceGuid>& guid, SnapshotFamily& out) {
  // The entry is looked up by family and LUID together, as one interface has a separate IP
  // interface for each family.
  platform::IpInterfaceRow key;
  key.family = family;
  key.interface_luid = luid;
  auto row = system.ip_helper.GetIpInterfaceEntry(key);
  if (row.ok()) {
    // With no IP interface for this family the field stays empty, but addresses and routes are
    // still read.
    out.ip_interface = *row;
  } else if (!isNotFound(row.error())) {
    return Errorf("reading the IP interface: %w", row.error());
  }
  auto addresses = system.ip_helper.GetUnicastIpAddressTable(family);
  if (!addresses.ok()) return Errorf("reading the addresses: %w", addresses.error());
  for (const auto& a : *addresses) {
    // The table covers all interfaces. Rows the system makes by itself are left out, so the
    // snapshot shows only what was configured on the tunnel.
    if (a.interface_luid == luid && !platform::MadeBySystem(a)) out.addresses.push_back(a);
  }
  auto routes = system.ip_helper.GetIpForwardTable2(family);
  if (!routes.ok()) return Errorf("reading the routes: %w", routes.error());
  for (const auto& r : *routes) {
    if (r.interface_luid == luid && !platform::MadeBySystem(r)) out.routes.push_back(r);
  }
  // DNS settings are kept under the GUID, so without one they cannot be looked up and stay empty.
  if (guid) {
    auto dns = readDns(system, *guid, family);
    if (!dns.ok()) return std::move(dns).error();
    out.dns = *dns;
  }
  return Ok();
}

// The tunnel's interface, or what Windows keeps under the adapter's GUID
// once it is gone. The adapter's GUID follows from the tunnel's name alone,
// as the service asks the driver for it.
Status readNetwork(const LiveSystem& system, const std::string& tunnel, LiveReading& reading) {
  SystemSnapshot& out = reading.snapshot;
  auto luid = system.ip_helper.ConvertInterfaceAliasToLuid(tunnel);
  if (!luid.ok()) {
    // No such alias means that the adapter is gone, which is not a failure. From here on only DNS
    // settings left under its GUID can be found; `tunnel_luid` stays unset and no interface is
    // added, which is how TunnelInterface knows that there is none.
    if (!isNotFound(luid.error())) return Errorf("finding the interface: %w", luid.error());
    // The GUID is worked out from a configuration that holds nothing but the name, so it can be
    // found again without the tunnel's configuration.
    conf::Config named;
    named.Name = tunnel;
    platform::InterfaceGuid guid;
    guid.bytes = tunnel::deterministicGUID(named, /*fixed_guid=*/true).bytes;
    for (uint16_t family : {kAfInet, kAfInet6}) {
      auto dns = readDns(system, guid, family);
      if (!dns.ok()) return std::move(dns).error();
      // Settings that are present but list no server and no search domain are not worth reporting
      // as kept. Each family is stored by itself, so one GUID can appear twice in `kept_dns`.
      if (*dns && (!(*dns)->servers.empty() || !(*dns)->search.empty())) {
        out.kept_dns.push_back(SnapshotKeptDns{guid, family, **dns});
      }
    }
    return Ok();
  }
  SnapshotInterface iface;
  reading.tunnel_luid = *luid;
  auto row = system.ip_helper.GetIfEntry2(*luid);
  if (!row.ok()) return Errorf("reading the interface: %w", row.error());
  iface.alias = row->alias;
  auto guid = system.ip_helper.ConvertInterfaceLuidToGuid(*luid);
  if (guid.ok()) {
    iface.guid = *guid;
  } else if (!isNotFound(guid.error())) {
    return Errorf("reading the interface's GUID: %w", guid.error());
  }
  ORVEL_RETURN_IF_ERROR(readFamily(system, *luid, kAfInet, iface.guid, iface.v4));
  ORVEL_RETURN_IF_ERROR(readFamily(system, *luid, kAfInet6, iface.guid, iface.v6));
  // Added only after both families were read, so the snapshot never holds a half-read interface.
  out.interfaces.push_back(std::move(iface));
  return Ok();
}

// Everything the engine lists, whoever owns it. keepOurs later moves the tunnel's objects out of
// these lists, so they are not to be used after that.
struct engineObjects {
  std::vector<platform::WfpSessionEntry> sessions;
  std::vector<platform::WfpProvider> providers;
  std::vector<platform::WfpSublayer> sublayers;
  std::vector<platform::WfpFilter> filters;
};

// Every entry of one kind into `out`, the enumeration handle destroyed on
// every way out.
template <typename Entry>
Status enumerate(
    platform::Wfp& wfp, platform::WfpEngineHandle engine, const char* kind,
    Result<platform::WfpEnumHandle> (platform::Wfp::*create)(platform::WfpEngineHandle),
    Result<std::vector<Entry>> (platform::Wfp::*next)(platform::WfpEngineHandle,
                                                      platform::WfpEnumHandle, uint32_t),
    Status (platform::Wfp::*destroy)(platform::WfpEngineHandle, platform::WfpEnumHandle),
    std::vector<Entry>& out) {
  // The three member pointers let one loop serve sessions, providers, sublayers and filters, which
  // differ only in their calls and entry type.
  auto handle = (wfp.*create)(engine);
  if (!handle.ok()) return Errorf("listing the %s: %w", kind, handle.error());
  for (;;) {
    auto entries = (wfp.*next)(engine, *handle, kEnumBatch);
    if (!entries.ok()) {
      (void)(wfp.*destroy)(engine, *handle);
      return Errorf("listing the %s: %w", kind, entries.error());
    }
    const size_t got = entries->size();
    for (auto& e : *entries) out.push_back(std::move(e));
    // A batch smaller than asked for is the last one. With 130 entries the calls give 64, 64 and
    // 2; with 128 they give 64, 64 and 0, the empty batch ending the loop.
    if (got < kEnumBatch) break;
  }
  // A failure to destroy the handle is reported even though all entries were read, so a success
  // means that the enumeration left nothing open.
  const Status destroyed = (wfp.*destroy)(engine, *handle);
  if (!destroyed.ok()) return Errorf("listing the %s: %w", kind, destroyed.error());
  return Ok();
}

// The engine handle stays the caller's to close, on success and on failure. The first kind that
// cannot be listed ends the reading, because keepOurs needs providers, sublayers and filters
// together to tell whose they are.
Result<engineObjects> enumerateAll(platform::Wfp& wfp, platform::WfpEngineHandle e) {
  using platform::Wfp;
  engineObjects out;
  ORVEL_RETURN_IF_ERROR(enumerate(wfp, e, "sessions", &Wfp::SessionCreateEnumHandle,
                                  &Wfp::SessionEnum, &Wfp::SessionDestroyEnumHandle, out.sessions));
  ORVEL_RETURN_IF_ERROR(enumerate(wfp, e, "providers", &Wfp::ProviderCreateEnumHandle,
                                  &Wfp::ProviderEnum, &Wfp::ProviderDestroyEnumHandle,
                                  out.providers));
  ORVEL_RETURN_IF_ERROR(enumerate(wfp, e, "sublayers", &Wfp::SubLayerCreateEnumHandle,
                                  &Wfp::SubLayerEnum, &Wfp::SubLayerDestroyEnumHandle,
                                  out.sublayers));
  ORVEL_RETURN_IF_ERROR(enumerate(wfp, e, "filters", &Wfp::FilterCreateEnumHandle, &Wfp::FilterEnum,
                                  &Wfp::FilterDestroyEnumHandle, out.filters));
  return out;
}

// Whether `filter` permits traffic for the program whose application
// identifier is `app_id`.
bool permitsProgram(const platform::WfpFilter& filter, const std::vector<uint8_t>& app_id) {
  // A block filter naming the program does not count, whatever its conditions.
  if (filter.action.type != platform::kFwpActionPermit) return false;
  // One matching condition is enough; the others may narrow the filter further. The identifier
  // must be equal byte for byte, so `app_id` has to come from the engine itself, as readFirewall
  // gets it.
  return std::any_of(filter.filterConditions.begin(), filter.filterConditions.end(),
                     [&](const platform::WfpFilterCondition& c) {
                       return c.fieldKey == platform::kConditionAleAppId &&
                              c.matchType == platform::WfpMatchType::kEqual &&
                              c.conditionValue.type == platform::WfpDataType::kByteBlob &&
                              c.conditionValue.blob == app_id;
                     });
}

// A layer as a starting network names it: the filtering engine's constant
// for the layers the report knows by name, else its key.
std::string otherFilterLayer(const platform::WfpGuid& key) {
  // A layer without a known name comes back as its key in braces, which is kept unchanged, while a
  // known name gets the prefix of the engine's constants.
  const std::string name = ReportLayerName(key);
  return name.starts_with("{") ? name : "FWPM_LAYER_" + name;
}

// Our provider is the one with our provider's name whose sublayer, of our
// sublayer's name, holds the permit filters for this tunnel's own program.
// The names alone prove nothing: other software (WireGuard itself among
// it) uses the same ones. Without the program, nothing can be told ours.
void keepOurs(engineObjects& objects, const std::vector<uint8_t>& app_id, LiveReading& reading) {
  SystemSnapshot& out = reading.snapshot;
  const std::u16string provider_name = Utf8ToUtf16(firewall::kProviderName);
  const std::u16string sublayer_name = Utf8ToUtf16(firewall::kSublayerName);
  // Ownership is settled in full on the untouched lists before anything is moved, as the loops
  // below empty the entries that this search compares.
  std::set<platform::WfpGuid> our_providers, our_sublayers;
  for (const auto& p : objects.providers) {
    if (app_id.empty() || p.displayData.name != provider_name) continue;
    for (const auto& l : objects.sublayers) {
      // The sublayer must name this very provider by key; two programs may use equal display
      // names, but their keys tell them apart.
      if (l.providerKey != p.providerKey || l.displayData.name != sublayer_name) continue;
      const bool holds = std::any_of(
          objects.filters.begin(), objects.filters.end(), [&](const platform::WfpFilter& f) {
            return f.subLayerKey == l.subLayerKey && permitsProgram(f, app_id);
          });
      if (holds) our_providers.insert(p.providerKey);
    }
  }
  for (auto& p : objects.providers) {
    if (our_providers.contains(p.providerKey)) out.providers.push_back(std::move(p));
  }
  for (auto& l : objects.sublayers) {
    // A provider found to be ours brings along all its sublayers, not just the one that proved it.
    // A sublayer without a provider is never ours.
    if (l.providerKey && our_providers.contains(*l.providerKey)) {
      // The key is noted before the sublayer is moved away, and the filter loop below depends on
      // it.
      our_sublayers.insert(l.subLayerKey);
      out.sublayers.push_back(std::move(l));
    }
  }
  for (auto& f : objects.filters) {
    if (our_sublayers.contains(f.subLayerKey)) {
      out.filters.push_back(std::move(f));
    } else {
      // The first filter of a layer starts its count from zero. When no provider was found to be
      // ours, every filter ends up counted here.
      ++reading.other_filters[otherFilterLayer(f.layerKey)];
    }
  }
}

// Depends on `service` twice: its program finds the providers, sublayers and filters, and its
// process id finds the sessions.
Status readFirewall(const LiveSystem& system, const serviceState& service, LiveReading& reading) {
  SystemSnapshot& out = reading.snapshot;
  std::vector<uint8_t> app_id;
  if (!service.program.empty()) {
    // If the engine gives no identifier, for instance because the program file is gone, the
    // reading goes on with an empty one, and keepOurs then counts all filters as other software's.
    auto id = system.wfp.GetAppIdFromFileName(Utf8ToUtf16(service.program));
    if (id.ok()) app_id = std::move(*id);
    // The engine's form of the installation directory: the program's, up
    // to its file name.
    const std::u16string text = textOf(app_id);
    // Cuts at the last backslash: \device\harddiskvolume3\dir\a.exe leaves
    // \device\harddiskvolume3\dir. An empty identifier has no backslash, so the field stays unset.
    const size_t slash = text.rfind(u'\\');
    if (slash != std::u16string::npos) out.installation_app_id = text.substr(0, slash);
  }
  // A session that is not dynamic, and no transaction: the reading adds
  // nothing and leaves nothing.
  platform::WfpSession session;
  session.displayData.name = u"Orvel report";
  session.displayData.description = u"Reads the tunnel's filtering objects";
  auto engine = system.wfp.EngineOpen(std::nullopt, platform::kRpcCAuthnWinnt, session);
  if (!engine.ok()) return Errorf("opening the filtering engine: %w", engine.error());
  auto objects = enumerateAll(system.wfp, *engine);
  // Closed before the result is checked, so that a failed enumeration does not leave the engine
  // open. If both fail, the enumeration's error is the one returned.
  const Status closed = system.wfp.EngineClose(*engine);
  if (!objects.ok()) return std::move(objects).error();
  if (!closed.ok()) return Errorf("closing the filtering engine: %w", closed.error());
  // Only the sessions of the tunnel's service process, by its id; the
  // id itself stays out of the report.
  if (service.process_id != 0) {
    // Id 0 means that no process belongs to the service, and it must not be matched against the
    // sessions.
    for (auto& s : objects->sessions) {
      if (s.processId == service.process_id) out.sessions.push_back(std::move(s.session));
    }
  }
  keepOurs(*objects, app_id, reading);
  reading.program_app_id = app_id;
  // Runs after keepOurs, so only the tunnel's filters are looked through. A local interface
  // condition holds a LUID as a 64-bit number, and its alias is looked up now because the report
  // is written without access to the system. An interface that cannot be read is named "(none)"
  // rather than ending the reading.
  for (const auto& f : out.filters) {
    for (const auto& c : f.filterConditions) {
      if (c.fieldKey != platform::kConditionIpLocalInterface ||
          c.conditionValue.type != platform::WfpDataType::kUint64) {
        continue;
      }
      auto row = system.ip_helper.GetIfEntry2(c.conditionValue.number);
      out.interface_names[c.conditionValue.number] = row.ok() ? row->alias : "(none)";
    }
  }
  return Ok();
}

// Adds a plain "s" unless the count is one: "1 filter", "2 filters". Callers leave out counts of
// zero.
std::string countOf(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

Result<LiveReading> ReadLiveSystem(const LiveSystem& system, const std::string& tunnel) {
  auto service = readService(system.services, system.processes, tunnel);
  if (!service.ok()) return std::move(service).error();
  LiveReading out;
  out.running = service->running;
  // The network is read before the firewall, and an error in either ends the whole reading; no
  // partial result is returned.
  ORVEL_RETURN_IF_ERROR(readNetwork(system, tunnel, out));
  ORVEL_RETURN_IF_ERROR(readFirewall(system, *service, out));
  return out;
}

// The number beside the text is 1 only when the service is not running and something of the tunnel
// was still found. A running tunnel gives the plain report and 0, and an empty report gives a line
// saying so and 0.
LiveReport LiveReportText(const LiveReading& reading, const std::string& tunnel) {
  const SystemSnapshot& s = reading.snapshot;
  const std::string parts = NetworkReport(s) + FirewallReport(s);
  if (reading.running) return {parts, 0};
  if (parts.empty()) return {"nothing of tunnel " + tunnel + " on this system\n", 0};
  std::vector<std::string> named;
  for (const auto& iface : s.interfaces) named.push_back("interface " + iface.alias.value_or(""));
  std::set<std::array<uint8_t, 16>> kept;
  for (const auto& k : s.kept_dns) {
    // The same GUID can be kept for IPv4 and for IPv6; insert tells whether it is new, so the
    // summary names it once.
    if (!kept.insert(k.guid.bytes).second) continue;
    platform::AdapterGuid as_adapter;
    as_adapter.bytes = k.guid.bytes;
    named.push_back("DNS settings kept under " + tunnel::GuidString(as_adapter));
  }
  if (!s.sessions.empty()) named.push_back(countOf(s.sessions.size(), "session"));
  if (!s.providers.empty()) named.push_back(countOf(s.providers.size(), "provider"));
  if (!s.sublayers.empty()) named.push_back(countOf(s.sublayers.size(), "sublayer"));
  if (!s.filters.empty()) named.push_back(countOf(s.filters.size(), "filter"));
  std::string first = "left behind:";
  // Joins the parts into one line above the full report, such as "left behind: 1 provider, 2
  // sublayers, 9 filters".
  for (size_t i = 0; i < named.size(); ++i) first += (i == 0 ? " " : ", ") + named[i];
  return {first + "\n" + parts, 1};
}

}  // namespace orvel::simulation
