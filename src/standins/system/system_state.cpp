#include "standins/system/system_state.h"

#include <cstdio>
#include <sstream>

#include "base/utf.h"
#include "simulation/system_report.h"
#include "standins/system/standin_files.h"

namespace orvel::standin {
namespace {

namespace platform = orvel::platform;
using platform::kAfInet;
using platform::kAfInet6;

// Any family other than kAfInet6 comes out as v4, so callers must pass one of the two.
std::string familyName(uint16_t family) { return family == kAfInet6 ? "v6" : "v4"; }

std::string addressText(const platform::SocketAddress& a) {
  return simulation::ReportAddressText(a.family, a.bytes.data());
}

// The text is also the key MarkSystemRows stores, so a change of format has to reach both uses,
// which calling this one function ensures. The metric is part of it: a marked route whose metric
// changes no longer matches its mark. The LUID is in hex without a prefix, so LUID 26 on IPv4
// starts the line with "1a v4".
std::string routeText(const platform::RouteRow& r) {
  std::ostringstream out;
  out << std::hex << r.interface_luid << std::dec << " " << familyName(r.destination.prefix.family)
      << " " << addressText(r.destination.prefix) << "/" << int{r.destination.prefix_length}
      << " via " << addressText(r.next_hop) << " metric=" << r.metric;
  return out.str();
}

// Serves as the key for marked addresses, as routeText does for routes. int{} makes the stream
// print the prefix length as a number even if its type is character-sized.
std::string addressRowText(const platform::UnicastAddressRow& a) {
  std::ostringstream out;
  out << std::hex << a.interface_luid << std::dec << " " << familyName(a.address.family) << " "
      << addressText(a.address) << "/" << int{a.on_link_prefix_length};
  return out.str();
}

// Entries are joined with commas and no spaces: servers a and b with no search list give
// "servers=a,b search=".
std::string dnsText(const platform::sim::IpStack::DnsSettings& dns) {
  std::string servers, search;
  for (const auto& d : dns.servers) servers += (servers.empty() ? "" : ",") + d;
  for (const auto& d : dns.search) search += (search.empty() ? "" : ",") + d;
  return "servers=" + servers + " search=" + search;
}

std::string utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// The LUIDs come out in ascending order because the owner map is sorted, which keeps the order of
// published lines steady between rewrites.
std::vector<uint64_t> adapterLuids(const SystemState& s) {
  std::vector<uint64_t> out;
  for (const auto& [luid, pid] : s.adapter_owners) out.push_back(luid);
  return out;
}

// Writes the type number first, since the fields that hold the value depend on it: number, second,
// a 16-byte array or the blob. Reading a field that does not belong to the type would print a
// meaningless value.
std::string valueText(const platform::WfpValue& v) {
  using platform::WfpDataType;
  std::ostringstream out;
  out << "type=" << static_cast<uint32_t>(v.type);
  switch (v.type) {
    case WfpDataType::kUint8:
    case WfpDataType::kUint16:
    case WfpDataType::kUint32:
    case WfpDataType::kUint64:
      out << " " << v.number;
      break;
    case WfpDataType::kByteArray16:
      out << " " << Hex(v.bytes16.data(), 16);
      break;
    case WfpDataType::kV4AddrMask:
      // Address and mask are both in hex without leading zeros, so 0x0a000000 is written as
      // a000000. The stream goes back to decimal afterwards.
      out << " addr=" << std::hex << v.number << " mask=" << v.second << std::dec;
      break;
    case WfpDataType::kV6AddrMask:
      out << " addr=" << Hex(v.bytes16.data(), 16) << "/" << v.second;
      break;
    case WfpDataType::kRange:
      out << " range-type=" << static_cast<uint32_t>(v.rangeType);
      // The range type says where the two ends are: 16-byte ends are in the byte arrays, all
      // others in number and second. A numeric range from 5 to 9 ends in "5..9".
      if (v.rangeType == WfpDataType::kByteArray16) {
        out << " " << Hex(v.bytes16.data(), 16) << ".." << Hex(v.bytes16High.data(), 16);
      } else {
        out << " " << v.number << ".." << v.second;
      }
      break;
    default:
      // Types without a case of their own are shown by their blob, with its size ahead of the hex
      // digits.
      out << " bytes=" << v.blob.size() << " " << Hex(v.blob.data(), v.blob.size());
      break;
  }
  return out.str();
}

// Adds up one counter over the clients in s.clients only; those that have ended are listed one by
// one by endedLines. Clients with 2 and 3 outstanding give 5, and a client with no counters for
// the library adds nothing.
uint32_t counterSum(const SystemState& s, Library library, bool wrong_frees) {
  uint32_t sum = 0;
  for (const auto& [pid, client] : s.clients) {
    auto it = client.counters.find(library);
    if (it != client.counters.end())
      sum += wrong_frees ? it->second.wrong_frees : it->second.outstanding;
  }
  return sum;
}

// "ended <pid> <what>=<n> wrong-frees=<n>": what a client that has ended
// had not given back when it ended.
void endedLines(const SystemState& s, Library library, const char* what, std::ostream& out) {
  for (const auto& [pid, counters] : s.ended) {
    auto it = counters.find(library);
    // No line is written for a client that has no counters for this library, which keeps it apart
    // from one that ended with 0 outstanding.
    if (it == counters.end()) continue;
    out << "ended " << pid << " " << what << "=" << it->second.outstanding
        << " wrong-frees=" << it->second.wrong_frees << "\n";
  }
}

// The pid lines name every current client, whichever library it uses; only the call lines are
// limited to the given library.
void clientLines(const SystemState& s, Library library, std::ostream& out) {
  for (const auto& [pid, client] : s.clients) out << "pid " << pid << "\n";
  if (auto it = s.calls.find(library); it != s.calls.end()) {
    for (const std::string& call : it->second) out << "call " << call << "\n";
  }
}

// Lists the machine's own interfaces first and the clients' adapters after them, each followed by
// its IP interfaces, addresses, routes and DNS settings for IPv4 and then IPv6. Many lines repeat
// the LUID and the pid so that each can be read without the lines before it.
void publishNetwork(SystemState& s) {
  std::ostringstream out;
  clientLines(s, Library::kIpHelper, out);
  std::vector<uint64_t> luids = s.network.interfaces;
  for (uint64_t luid : adapterLuids(s)) luids.push_back(luid);
  for (uint64_t luid : luids) {
    const auto row = s.stack.Interface(luid);
    // The LUID lists are kept apart from the stack, so a LUID whose interface the stack does not
    // have gets no lines.
    if (!row) continue;
    auto owner = s.adapter_owners.find(luid);
    // Having an entry in adapter_owners is what makes an interface an adapter; the others are
    // listed as system with pid 0.
    const bool adapter = owner != s.adapter_owners.end();
    const uint32_t pid = adapter ? owner->second : 0;
    auto guid = s.stack.ConvertInterfaceLuidToGuid(luid);
    out << "interface " << std::hex << luid << std::dec
        << " kind=" << (adapter ? "adapter" : "system") << " mtu=" << row->mtu
        << " status=" << row->oper_status << " guid=" << (guid.ok() ? GuidText(*guid) : "none")
        << " pid=" << pid << " alias=" << row->alias << "\n";
    for (uint16_t family : {kAfInet, kAfInet6}) {
      // Rows are listed also without their IP interface, so a row the stack
      // kept after the interface went shows.
      if (const auto ip = s.stack.IpInterface(luid, family)) {
        out << "ipinterface " << std::hex << luid << std::dec << " " << familyName(family)
            << " metric=" << ip->metric << " mtu=" << ip->nl_mtu << " pid=" << pid << "\n";
      }
      for (const auto& a : s.stack.Addresses(luid, family)) {
        const std::string text = addressRowText(a);
        out << "address " << text << " pid=" << pid << " made-by="
            << (platform::MadeBySystem(a) || s.system_rows.count("address " + text) ? "system"
                                                                                    : "program")
            << "\n";
      }
      for (const auto& r : s.stack.Routes(luid, family)) {
        const std::string text = routeText(r);
        out << "route " << text << " pid=" << pid << " made-by="
            << (platform::MadeBySystem(r) || s.system_rows.count("route " + text) ? "system"
                                                                                  : "program")
            << "\n";
      }
      if (const auto dns = s.stack.Dns(luid, family)) {
        out << "dns " << std::hex << luid << std::dec << " " << familyName(family) << " "
            << dnsText(*dns) << " pid=" << pid << "\n";
      }
    }
  }
  // What the system keeps of an adapter that is gone: the DNS settings in
  // its interface's registry key.
  for (const auto& [text, guid] : s.gone_adapters) {
    for (uint16_t family : {kAfInet, kAfInet6}) {
      // The lookup goes by GUID here, because a removed adapter has lost its LUID entry in the
      // owner map.
      if (const auto dns = s.stack.Dns(guid, family)) {
        out << "dns-kept " << text << " " << familyName(family) << " " << dnsText(*dns) << "\n";
      }
    }
  }
  for (const auto& [handle, reg] : s.registrations) {
    out << "registration " << handle << " " << reg.kind << " family=" << reg.family
        << " pid=" << reg.pid << "\n";
  }
  // The totals cover current clients only; what ended clients left behind follows in lines of
  // their own.
  out << "tables " << counterSum(s, Library::kIpHelper, false) << "\n";
  out << "wrong-frees " << counterSum(s, Library::kIpHelper, true) << "\n";
  endedLines(s, Library::kIpHelper, "tables", out);
  for (const std::string& line : s.applied) out << "applied " << line << "\n";
  for (const std::string& line : s.program_faults) out << "program-fault " << line << "\n";
  for (const std::string& line : s.cleanups) out << "cleanup " << line << "\n";
  simulation::SystemSnapshot snapshot;
  simulation::AddNetworkState(snapshot, s.stack, adapterLuids(s));
  std::vector<platform::InterfaceGuid> gone;
  for (const auto& [text, guid] : s.gone_adapters) gone.push_back(guid);
  simulation::AddKeptDns(snapshot, s.stack, gone);
  std::istringstream report(simulation::NetworkReport(snapshot));
  // The prefix goes on every line of the report, so a reader can tell it from the raw lines above
  // even where the wording is alike.
  for (std::string line; std::getline(report, line);) out << "report " << line << "\n";
  WriteStateFile(L"iphlpapi-system.txt", out.str());
}

// Lists sessions, providers, sublayers and filters with the process behind each. Providers and
// sublayers reach their pid in two steps, from key to session and from session to pid, while a
// filter entry carries its session itself.
void publishFilters(SystemState& s) {
  std::ostringstream out;
  clientLines(s, Library::kFilteringEngine, out);
  // Returns 0 for a session without a recorded owner. An object with no recorded session therefore
  // shows session=0 and, unless 0 has an owner entry, pid=0.
  auto ownerPid = [&](uint64_t session) {
    auto it = s.session_owners.find(session);
    return it == s.session_owners.end() ? uint32_t{0} : it->second;
  };
  std::u16string directory;
  // Sessions are found by trying the handles 1 to 999 in turn, so closed handles leave gaps and a
  // session with a higher handle gets no session line. Its filters are still listed below.
  for (uint64_t handle = 1; handle < 1000; ++handle) {
    auto session = s.engine.SessionOf(platform::WfpEngineHandle{handle});
    if (!session) continue;
    out << "session " << handle << " flags=" << session->flags << " pid=" << ownerPid(handle)
        << " name=" << utf8(session->displayData.name) << "\n";
  }
  auto sessionOf = [&](const std::string& key) {
    auto it = s.object_sessions.find(key);
    return it == s.object_sessions.end() ? uint64_t{0} : it->second;
  };
  for (const auto& p : s.engine.Providers()) {
    const std::string key = platform::WfpGuidString(p.providerKey);
    out << "provider " << key << " session=" << sessionOf(key)
        << " pid=" << ownerPid(sessionOf(key)) << " name=" << utf8(p.displayData.name) << "\n";
  }
  for (const auto& l : s.engine.Sublayers()) {
    const std::string key = platform::WfpGuidString(l.subLayerKey);
    out << "sublayer " << key << " session=" << sessionOf(key)
        << " pid=" << ownerPid(sessionOf(key)) << " weight=" << l.weight
        << " name=" << utf8(l.displayData.name) << "\n";
  }
  for (const auto& entry : s.engine.FilterEntries()) {
    const platform::WfpFilter& f = entry.filter;
    out << "filter " << entry.id << " session=" << entry.session
        << " pid=" << ownerPid(entry.session) << " key=" << platform::WfpGuidString(entry.key)
        << " layer=" << platform::WfpGuidString(f.layerKey) << " action=" << f.action.type
        << " weight=" << valueText(f.weight) << " conditions=" << f.filterConditions.size()
        << " name=" << utf8(f.displayData.name) << "\n";
    for (const auto& c : f.filterConditions) {
      // The filter's id is repeated on each condition line, which ties the condition to its
      // filter.
      out << "condition " << entry.id << " " << platform::WfpGuidString(c.fieldKey)
          << " match=" << static_cast<uint32_t>(c.matchType) << " " << valueText(c.conditionValue)
          << "\n";
    }
  }
  out << "allocations " << counterSum(s, Library::kFilteringEngine, false) << "\n";
  out << "wrong-frees " << counterSum(s, Library::kFilteringEngine, true) << "\n";
  endedLines(s, Library::kFilteringEngine, "allocations", out);
  // The application identifiers are relative to the directory of the program
  // that added the filters: the client's with sessions, else the latest.
  for (const auto& [pid, client] : s.clients) {
    // Clients are visited in ascending pid order and a later one with sessions replaces an earlier
    // choice: with sessions in pids 8 and 16 but not in 12, the directory of 16 is used. When no
    // client has sessions, the first non-empty directory stays.
    if (directory.empty() || !client.sessions.empty()) directory = client.directory;
  }
  // Lets the report name an interface by its alias instead of its LUID; a LUID the stack does not
  // know becomes "(none)".
  auto alias = [&s](uint64_t luid) {
    const auto row = s.stack.Interface(luid);
    return row ? row->alias : std::string("(none)");
  };
  simulation::SystemSnapshot snapshot;
  simulation::AddFirewallState(snapshot, s.engine, directory, alias);
  std::istringstream report(simulation::FirewallReport(snapshot));
  for (std::string line; std::getline(report, line);) out << "report " << line << "\n";
  WriteStateFile(L"fwpuclnt-system.txt", out.str());
}

// Joins the clients' reports in pid order. Going line by line ends each report with a newline, so
// the next client's text cannot run on from its last line.
void publishDriver(SystemState& s) {
  std::string out;
  for (const auto& [pid, client] : s.clients) {
    std::istringstream report(client.driver_report);
    for (std::string line; std::getline(report, line);) out += "report " + line + "\n";
  }
  WriteStateFile(L"wireguard-system.txt", out);
}

}  // namespace

// Whatever is on these interfaces at the time of the call is published as the system's from then
// on, so it has to run before a program adds rows there. Marks are only added here, never removed.
// The clients' adapters are left out.
void MarkSystemRows(SystemState& s) {
  for (uint64_t luid : s.network.interfaces) {
    for (uint16_t family : {kAfInet, kAfInet6}) {
      for (const auto& r : s.stack.Routes(luid, family))
        s.system_rows.insert("route " + routeText(r));
      for (const auto& a : s.stack.Addresses(luid, family)) {
        s.system_rows.insert("address " + addressRowText(a));
      }
    }
  }
}

// The driver file is rewritten on every call, whichever library is given. A library other than the
// two tested here rewrites that file alone.
void PublishState(SystemState& s, std::optional<Library> only) {
  if (!only || *only == Library::kIpHelper) publishNetwork(s);
  if (!only || *only == Library::kFilteringEngine) publishFilters(s);
  publishDriver(s);
}

}  // namespace orvel::standin
