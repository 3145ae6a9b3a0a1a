// Stand-in for iphlpapi.dll, for the tests that run the real program under
// Wine (whose own library lacks the calls that write routes, addresses,
// interface rows and DNS, and never sends change notifications). It exports
// the calls the program binds, reads and writes each row the way Windows
// does (iphlpapi_decode.h) and keeps the network in the simulated IP stack,
// compiled in. Tables go back only through FreeMibTable; anything else given
// to it is counted as a wrong free. Change notifications run on the stack's
// own delivery thread, and CancelMibChangeNotify2 returns only after a
// running callback of that registration has returned. Windows' cancel from
// inside that very callback never returns; here it is a fault of the
// program, shown in the state file (program-fault), and the cancel goes on
// so the run can end. A notification's row carries only the members
// Microsoft's documentation of the callback says are filled in (see
// notifiedInterfaceRow and notifiedRouteRow), the rest zero.
//
// The network at first use is the simulated machine's starting network
// (simulation/starting_network.h). The stand-in wireguard.dll adds its
// adapters' interfaces through OrvelStandinAddAdapter and removes them
// through OrvelStandinRemoveAdapter.
//
// Network changes from outside (standin_files.h): control-<n>.txt, n from 1,
// each one control line of simulation::ApplyNetworkChange, taken within
// 50 ms, renamed to control-<n>.done once applied. Files there before the
// library's first call are applied before it.
//
// State file "iphlpapi-<pid>.txt", one object a line:
//   pid <pid>
//   call <name> <result>
//   interface <luid> kind=<system|adapter> mtu=<m> status=<s> guid=<guid>
//             pid=<pid> alias=<alias>      (one line)
//   ipinterface <luid> <v4|v6> metric=<m> mtu=<m> pid=<pid>
//   address <luid> <v4|v6> <address>/<length> pid=<pid>
//           made-by=<system|program>       (one line)
//   route <luid> <v4|v6> <prefix>/<length> via <next hop> metric=<m>
//         pid=<pid> made-by=<system|program>        (one line)
//   dns <luid> <v4|v6> servers=<a,b> search=<c,d> pid=<pid>
//   registration <handle> <interface|route> family=<f> pid=<pid>
//   program-fault <what the program did that Windows would not survive>
//   tables <number handed out and not yet freed>
//   wrong-frees <number>
//   applied <n> <command>
//   report <line>                     the network part of the system report
//                                     (simulation/system_report.h)
//   module <file name>                every module loaded in the process: a
//                                     system library that imports IP Helper
//                                     would be answered by the stand-in too
#include "platform/standin/iphlpapi_decode.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/utf.h"
#include "platform/sim/ip_stack.h"
#include "platform/standin/standin_files.h"
#include "simulation/starting_network.h"
#include "simulation/system_report.h"

namespace {

namespace platform = orvel::platform;
namespace standin = orvel::standin;
using platform::kAfInet;
using platform::kAfInet6;

struct Registration {
  std::string kind;
  uint16_t family = 0;
};

// Lives until the process ends and is never destroyed: the stack's
// destructor joins its delivery thread, which must never happen under the
// loader lock at detach.
struct State {
  std::mutex mutex;
  platform::sim::IpStack stack;
  std::vector<std::string> calls;
  std::set<uint64_t> adapters;
  // Rows made by the system's hand in this stand-in (the physical
  // interfaces' addresses and default routes), by their text; the stack
  // marks the rows it makes itself (platform::MadeBySystem).
  std::set<std::string> system_rows;
  std::map<uintptr_t, Registration> registrations;
  std::set<void*> tables;
  int wrong_frees = 0;
  std::vector<std::string> applied;
  std::vector<std::string> program_faults;
  // "module" lines, refreshed by the control thread about once a second
  // (listing them on every call would slow every call down).
  std::string modules;
  orvel::simulation::StartingNetwork network;
};

std::string familyName(uint16_t family) { return family == kAfInet6 ? "v6" : "v4"; }

std::string addressText(const platform::SocketAddress& a) {
  return orvel::simulation::ReportAddressText(a.family, a.bytes.data());
}

std::string routeText(const platform::RouteRow& r) {
  std::ostringstream out;
  out << std::hex << r.interface_luid << std::dec << " " << familyName(r.destination.prefix.family)
      << " " << addressText(r.destination.prefix) << "/" << int{r.destination.prefix_length}
      << " via " << addressText(r.next_hop) << " metric=" << r.metric;
  return out.str();
}

std::string addressRowText(const platform::UnicastAddressRow& a) {
  std::ostringstream out;
  out << std::hex << a.interface_luid << std::dec << " " << familyName(a.address.family) << " "
      << addressText(a.address) << "/" << int{a.on_link_prefix_length};
  return out.str();
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string guidText(State& s, uint64_t luid) {
  auto bytes = s.stack.ConvertInterfaceLuidToGuid(luid);
  if (!bytes.ok()) return "none";
  GUID guid;
  std::memcpy(&guid, bytes->bytes.data(), 16);
  char text[40];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::vector<uint64_t> interfaceLuids(State& s) {
  std::vector<uint64_t> out = s.network.Interfaces();
  out.insert(out.end(), s.adapters.begin(), s.adapters.end());
  return out;
}

// Writes the state file; `s.mutex` held.
void publish(State& s) {
  std::ostringstream out;
  const DWORD pid = GetCurrentProcessId();
  out << "pid " << pid << "\n";
  for (const std::string& call : s.calls) out << "call " << call << "\n";
  for (uint64_t luid : interfaceLuids(s)) {
    const auto row = s.stack.Interface(luid);
    if (!row) continue;
    out << "interface " << std::hex << luid << std::dec
        << " kind=" << (s.adapters.count(luid) != 0 ? "adapter" : "system") << " mtu=" << row->mtu
        << " status=" << row->oper_status << " guid=" << guidText(s, luid) << " pid=" << pid
        << " alias=" << row->alias << "\n";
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
        std::string servers, search;
        for (const auto& d : dns->servers) servers += (servers.empty() ? "" : ",") + d;
        for (const auto& d : dns->search) search += (search.empty() ? "" : ",") + d;
        out << "dns " << std::hex << luid << std::dec << " " << familyName(family)
            << " servers=" << servers << " search=" << search << " pid=" << pid << "\n";
      }
    }
  }
  for (const auto& [handle, reg] : s.registrations) {
    out << "registration " << handle << " " << reg.kind << " family=" << reg.family
        << " pid=" << pid << "\n";
  }
  out << "tables " << s.tables.size() << "\n";
  out << "wrong-frees " << s.wrong_frees << "\n";
  for (const std::string& line : s.applied) out << "applied " << line << "\n";
  for (const std::string& line : s.program_faults) out << "program-fault " << line << "\n";
  out << s.modules;
  std::istringstream report(orvel::simulation::NetworkReport(
      s.stack, std::vector<uint64_t>(s.adapters.begin(), s.adapters.end())));
  for (std::string line; std::getline(report, line);) out << "report " << line << "\n";
  standin::WriteStateFile(standin::ProcessStateName(L"iphlpapi"), out.str());
}

// Remembers every route and address now present on the machine's own
// interfaces as the system's own.
void markSystemRows(State& s) {
  for (uint64_t luid : s.network.Interfaces()) {
    for (uint16_t family : {kAfInet, kAfInet6}) {
      for (const auto& r : s.stack.Routes(luid, family))
        s.system_rows.insert("route " + routeText(r));
      for (const auto& a : s.stack.Addresses(luid, family)) {
        s.system_rows.insert("address " + addressRowText(a));
      }
    }
  }
}

bool takeControl(State& s, int& next);
void controlLoop(State& s, int next);

State& state() {
  static State* s = [] {
    auto* created = new State;
    State& st = *created;
    st.network = orvel::simulation::CompleteStartingNetwork(
        st.stack, orvel::simulation::AddStartingEthernet(st.stack));
    markSystemRows(st);
    // What a test set up before the process started is there from the
    // first call on.
    int next = 1;
    while (takeControl(st, next)) {
    }
    // Never joined: it ends with the process.
    std::thread([created, next] { controlLoop(*created, next); }).detach();
    return created;
  }();
  return *s;
}

std::string applyCommand(State& s, const std::string& command) {
  std::optional<uint64_t> adapter;
  if (!s.adapters.empty()) adapter = *s.adapters.begin();
  const std::string result =
      orvel::simulation::ApplyNetworkChange(s.stack, s.network, command, adapter);
  // Default routes moved and stale addresses are the machine's, not the
  // program's.
  markSystemRows(s);
  return result;
}

// The "module" lines of the modules now loaded.
std::string moduleLines() {
  std::ostringstream out;
  HMODULE modules[512];
  DWORD bytes = 0;
  if (EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) {
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
      wchar_t name[MAX_PATH];
      if (GetModuleBaseNameW(GetCurrentProcess(), modules[i], name, MAX_PATH) > 0) {
        out << "module " << standin::Utf8(name) << "\n";
      }
    }
  }
  return out.str();
}

// Applies control-<next>.txt when it is there, and moves on to the next
// number; false when there is none yet. Takes `s.mutex` itself.
bool takeControl(State& s, int& next) {
  const std::wstring name = L"control-" + std::to_wstring(next) + L".txt";
  auto command = standin::ReadStateFile(name);
  if (!command) return false;
  while (!command->empty() && (command->back() == '\n' || command->back() == '\r')) {
    command->pop_back();
  }
  {
    std::lock_guard lock(s.mutex);
    const std::string result = applyCommand(s, *command);
    s.applied.push_back(std::to_string(next) + " " + *command + ": " + result);
    publish(s);
  }
  standin::RenameStateFile(name, L"control-" + std::to_wstring(next) + L".done");
  ++next;
  return true;
}

void controlLoop(State& s, int next) {
  for (int round = 0;; ++round) {
    if (round % 20 == 0) {
      std::string modules = moduleLines();
      std::lock_guard lock(s.mutex);
      if (modules != s.modules) {
        s.modules = std::move(modules);
        publish(s);
      }
    }
    if (takeControl(s, next)) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

DWORD codeOf(const orvel::Status& status) {
  if (status.ok()) return NO_ERROR;
  return status.error().WindowsCode().value_or(ERROR_GEN_FAILURE);
}

DWORD finish(State& s, const char* call, DWORD code) {
  s.calls.push_back(std::string(call) + " " + std::to_string(code));
  publish(s);
  return code;
}

// A table of `count` rows after a ULONG count, as Windows lays it out;
// handed out for FreeMibTable.
template <typename Table, typename Row>
Table* newTable(State& s, size_t count) {
  const size_t bytes = offsetof(Table, Table) + sizeof(Row) * (count == 0 ? 1 : count);
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
  if (block != nullptr) s.tables.insert(block);
  return static_cast<Table*>(block);
}

#define STANDIN_INJECT(s, call)                             \
  if (auto injected = standin::TakeInjectedFailure(call)) { \
    return finish(s, call, *injected);                      \
  }

DWORD foreignCall(const char* name) {
  // Never destroyed, as the state.
  static auto* mutex = new std::mutex;
  static auto* counts = new std::map<std::string, int>;
  std::lock_guard lock(*mutex);
  ++(*counts)[name];
  std::string text;
  for (const auto& [call, count] : *counts) {
    text += "foreign-call " + call + " " + std::to_string(count) + "\n";
  }
  standin::WriteStateFile(standin::ProcessStateName(L"foreign"), text);
  return ERROR_NOT_SUPPORTED;
}

// The row of an IP-interface notification. Microsoft's documentation of
// NotifyIpInterfaceChange (Remarks): the row "contains incomplete data",
// "only enough information that an application can call the
// GetIpInterfaceEntry function": Family, InterfaceLuid, InterfaceIndex.
MIB_IPINTERFACE_ROW notifiedInterfaceRow(const platform::IpInterfaceRow& row) {
  MIB_IPINTERFACE_ROW full;
  standin::WriteIpInterface(row, &full);
  MIB_IPINTERFACE_ROW notified;
  std::memset(&notified, 0, sizeof notified);
  notified.Family = full.Family;
  notified.InterfaceLuid = full.InterfaceLuid;
  notified.InterfaceIndex = full.InterfaceIndex;
  return notified;
}

// The row of a route notification. Microsoft's documentation of
// NotifyRouteChange2 (Remarks): as above, enough to call
// GetIpForwardEntry2: InterfaceLuid, InterfaceIndex, DestinationPrefix,
// NextHop.
MIB_IPFORWARD_ROW2 notifiedRouteRow(const platform::RouteRow& row) {
  MIB_IPFORWARD_ROW2 full;
  standin::WriteRoute(row, &full);
  MIB_IPFORWARD_ROW2 notified;
  std::memset(&notified, 0, sizeof notified);
  notified.InterfaceLuid = full.InterfaceLuid;
  notified.InterfaceIndex = full.InterfaceIndex;
  notified.DestinationPrefix = full.DestinationPrefix;
  notified.NextHop = full.NextHop;
  return notified;
}

}  // namespace

extern "C" {

__declspec(dllexport) NETIO_STATUS WINAPI
    GetIpForwardTable2(ADDRESS_FAMILY Family, PMIB_IPFORWARD_TABLE2* Table) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "GetIpForwardTable2");
  if (Table == nullptr) return finish(s, "GetIpForwardTable2", ERROR_INVALID_PARAMETER);
  auto rows = s.stack.GetIpForwardTable2(Family);
  if (!rows.ok()) return finish(s, "GetIpForwardTable2", codeOf(rows.error()));
  auto* table = newTable<MIB_IPFORWARD_TABLE2, MIB_IPFORWARD_ROW2>(s, rows->size());
  if (table == nullptr) return finish(s, "GetIpForwardTable2", ERROR_NOT_ENOUGH_MEMORY);
  table->NumEntries = static_cast<ULONG>(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) standin::WriteRoute((*rows)[i], &table->Table[i]);
  *Table = table;
  return finish(s, "GetIpForwardTable2", NO_ERROR);
}

__declspec(dllexport) VOID WINAPI InitializeIpForwardEntry(PMIB_IPFORWARD_ROW2 Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  standin::WriteRoute(s.stack.InitializeIpForwardEntry(), Row);
  finish(s, "InitializeIpForwardEntry", NO_ERROR);
}

__declspec(dllexport) NETIO_STATUS WINAPI CreateIpForwardEntry2(const MIB_IPFORWARD_ROW2* Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "CreateIpForwardEntry2");
  if (Row == nullptr) return finish(s, "CreateIpForwardEntry2", ERROR_INVALID_PARAMETER);
  return finish(s, "CreateIpForwardEntry2",
                codeOf(s.stack.CreateIpForwardEntry2(standin::ReadRoute(*Row))));
}

__declspec(dllexport) NETIO_STATUS WINAPI DeleteIpForwardEntry2(const MIB_IPFORWARD_ROW2* Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "DeleteIpForwardEntry2");
  if (Row == nullptr) return finish(s, "DeleteIpForwardEntry2", ERROR_INVALID_PARAMETER);
  return finish(s, "DeleteIpForwardEntry2",
                codeOf(s.stack.DeleteIpForwardEntry2(standin::ReadRoute(*Row))));
}

__declspec(dllexport) NETIO_STATUS WINAPI
    GetUnicastIpAddressTable(ADDRESS_FAMILY Family, PMIB_UNICASTIPADDRESS_TABLE* Table) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "GetUnicastIpAddressTable");
  if (Table == nullptr) return finish(s, "GetUnicastIpAddressTable", ERROR_INVALID_PARAMETER);
  auto rows = s.stack.GetUnicastIpAddressTable(Family);
  if (!rows.ok()) return finish(s, "GetUnicastIpAddressTable", codeOf(rows.error()));
  auto* table = newTable<MIB_UNICASTIPADDRESS_TABLE, MIB_UNICASTIPADDRESS_ROW>(s, rows->size());
  if (table == nullptr) return finish(s, "GetUnicastIpAddressTable", ERROR_NOT_ENOUGH_MEMORY);
  table->NumEntries = static_cast<ULONG>(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) standin::WriteAddress((*rows)[i], &table->Table[i]);
  *Table = table;
  return finish(s, "GetUnicastIpAddressTable", NO_ERROR);
}

__declspec(dllexport) VOID WINAPI InitializeUnicastIpAddressEntry(PMIB_UNICASTIPADDRESS_ROW Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  standin::WriteAddress(s.stack.InitializeUnicastIpAddressEntry(), Row);
  finish(s, "InitializeUnicastIpAddressEntry", NO_ERROR);
}

__declspec(dllexport) NETIO_STATUS WINAPI
    CreateUnicastIpAddressEntry(const MIB_UNICASTIPADDRESS_ROW* Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "CreateUnicastIpAddressEntry");
  if (Row == nullptr) return finish(s, "CreateUnicastIpAddressEntry", ERROR_INVALID_PARAMETER);
  return finish(s, "CreateUnicastIpAddressEntry",
                codeOf(s.stack.CreateUnicastIpAddressEntry(standin::ReadAddress(*Row))));
}

__declspec(dllexport) NETIO_STATUS WINAPI
    DeleteUnicastIpAddressEntry(const MIB_UNICASTIPADDRESS_ROW* Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "DeleteUnicastIpAddressEntry");
  if (Row == nullptr) return finish(s, "DeleteUnicastIpAddressEntry", ERROR_INVALID_PARAMETER);
  return finish(s, "DeleteUnicastIpAddressEntry",
                codeOf(s.stack.DeleteUnicastIpAddressEntry(standin::ReadAddress(*Row))));
}

__declspec(dllexport) VOID WINAPI InitializeIpInterfaceEntry(PMIB_IPINTERFACE_ROW Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  standin::WriteIpInterface(s.stack.InitializeIpInterfaceEntry(), Row);
  finish(s, "InitializeIpInterfaceEntry", NO_ERROR);
}

__declspec(dllexport) NETIO_STATUS WINAPI GetIpInterfaceEntry(PMIB_IPINTERFACE_ROW Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "GetIpInterfaceEntry");
  if (Row == nullptr) return finish(s, "GetIpInterfaceEntry", ERROR_INVALID_PARAMETER);
  auto row = s.stack.GetIpInterfaceEntry(standin::ReadIpInterface(*Row));
  if (!row.ok()) return finish(s, "GetIpInterfaceEntry", codeOf(row.error()));
  standin::WriteIpInterface(*row, Row);
  return finish(s, "GetIpInterfaceEntry", NO_ERROR);
}

__declspec(dllexport) NETIO_STATUS WINAPI SetIpInterfaceEntry(PMIB_IPINTERFACE_ROW Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "SetIpInterfaceEntry");
  if (Row == nullptr) return finish(s, "SetIpInterfaceEntry", ERROR_INVALID_PARAMETER);
  return finish(s, "SetIpInterfaceEntry",
                codeOf(s.stack.SetIpInterfaceEntry(standin::ReadIpInterface(*Row))));
}

__declspec(dllexport) NETIO_STATUS WINAPI GetIfEntry2(PMIB_IF_ROW2 Row) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "GetIfEntry2");
  if (Row == nullptr) return finish(s, "GetIfEntry2", ERROR_INVALID_PARAMETER);
  const uint64_t luid = Row->InterfaceLuid.Value;
  auto row = s.stack.GetIfEntry2(luid);
  if (!row.ok()) return finish(s, "GetIfEntry2", codeOf(row.error()));
  platform::InterfaceGuid guid;
  if (auto g = s.stack.ConvertInterfaceLuidToGuid(luid); g.ok()) guid = *g;
  standin::WriteInterface(*row, guid, Row);
  return finish(s, "GetIfEntry2", NO_ERROR);
}

__declspec(dllexport) ULONG WINAPI
    GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved,
                         PIP_ADAPTER_ADDRESSES AdapterAddresses, PULONG SizePointer) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "GetAdaptersAddresses");
  if (Reserved != nullptr || SizePointer == nullptr) {
    return finish(s, "GetAdaptersAddresses", ERROR_INVALID_PARAMETER);
  }
  auto adapters = s.stack.GetAdaptersAddresses(static_cast<uint16_t>(Family), Flags);
  if (!adapters.ok()) return finish(s, "GetAdaptersAddresses", codeOf(adapters.error()));
  if (adapters->empty()) return finish(s, "GetAdaptersAddresses", ERROR_NO_DATA);
  // The chain, its names and socket addresses, all in the caller's buffer.
  auto aligned = [](size_t n) { return (n + 7) & ~size_t{7}; };
  size_t needed = 0;
  for (const auto& a : *adapters) {
    needed += aligned(sizeof(IP_ADAPTER_ADDRESSES)) + aligned(40) +
              aligned(2 * (orvel::Utf8ToUtf16(a.friendly_name).size() + 1)) + 2 * aligned(2);
    for (const auto& u : a.unicast) {
      needed += aligned(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + aligned(u.sockaddr.size());
    }
  }
  if (AdapterAddresses == nullptr || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    return finish(s, "GetAdaptersAddresses", ERROR_BUFFER_OVERFLOW);
  }
  std::memset(AdapterAddresses, 0, needed);
  auto* cursor = reinterpret_cast<uint8_t*>(AdapterAddresses);
  auto take = [&](size_t n) {
    uint8_t* at = cursor;
    cursor += aligned(n);
    return at;
  };
  IP_ADAPTER_ADDRESSES* previous = nullptr;
  for (const auto& a : *adapters) {
    auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(take(sizeof(IP_ADAPTER_ADDRESSES)));
    if (previous != nullptr) previous->Next = entry;
    previous = entry;
    entry->Length = sizeof(IP_ADAPTER_ADDRESSES);
    entry->Luid.Value = a.luid;
    entry->OperStatus = static_cast<IF_OPER_STATUS>(a.oper_status);
    const auto row = s.stack.Interface(a.luid);
    if (row) {
      entry->IfIndex = row->interface_index;
      entry->Ipv6IfIndex = row->interface_index;
      entry->Mtu = row->mtu;
    }
    auto* name = reinterpret_cast<char*>(take(40));
    if (auto g = s.stack.ConvertInterfaceLuidToGuid(a.luid); g.ok()) {
      GUID guid;
      std::memcpy(&guid, g->bytes.data(), 16);
      std::snprintf(name, 40, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                    static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                    guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                    guid.Data4[6], guid.Data4[7]);
    }
    entry->AdapterName = name;
    const std::u16string friendly = orvel::Utf8ToUtf16(a.friendly_name);
    auto* wide = reinterpret_cast<wchar_t*>(take(2 * (friendly.size() + 1)));
    for (size_t i = 0; i < friendly.size(); ++i) wide[i] = static_cast<wchar_t>(friendly[i]);
    entry->FriendlyName = wide;
    entry->Description = reinterpret_cast<wchar_t*>(take(2));
    entry->DnsSuffix = reinterpret_cast<wchar_t*>(take(2));
    IP_ADAPTER_UNICAST_ADDRESS* last = nullptr;
    for (const auto& u : a.unicast) {
      auto* unicast =
          reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(take(sizeof(IP_ADAPTER_UNICAST_ADDRESS)));
      unicast->Length = sizeof(IP_ADAPTER_UNICAST_ADDRESS);
      auto* raw = take(u.sockaddr.size());
      std::memcpy(raw, u.sockaddr.data(), u.sockaddr.size());
      unicast->Address.lpSockaddr = reinterpret_cast<LPSOCKADDR>(raw);
      unicast->Address.iSockaddrLength = u.length;
      unicast->OnLinkPrefixLength = u.on_link_prefix_length;
      if (last == nullptr) {
        entry->FirstUnicastAddress = unicast;
      } else {
        last->Next = unicast;
      }
      last = unicast;
    }
  }
  return finish(s, "GetAdaptersAddresses", NO_ERROR);
}

__declspec(dllexport) NETIO_STATUS WINAPI
    ConvertInterfaceLuidToGuid(const NET_LUID* InterfaceLuid, GUID* InterfaceGuid) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "ConvertInterfaceLuidToGuid");
  if (InterfaceLuid == nullptr || InterfaceGuid == nullptr) {
    return finish(s, "ConvertInterfaceLuidToGuid", ERROR_INVALID_PARAMETER);
  }
  auto guid = s.stack.ConvertInterfaceLuidToGuid(InterfaceLuid->Value);
  if (!guid.ok()) return finish(s, "ConvertInterfaceLuidToGuid", codeOf(guid.error()));
  std::memcpy(InterfaceGuid, guid->bytes.data(), 16);
  return finish(s, "ConvertInterfaceLuidToGuid", NO_ERROR);
}

__declspec(dllexport) NETIO_STATUS WINAPI
    SetInterfaceDnsSettings(GUID Interface, const standin::DnsInterfaceSettings1* Settings) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "SetInterfaceDnsSettings");
  if (Settings == nullptr) return finish(s, "SetInterfaceDnsSettings", ERROR_INVALID_PARAMETER);
  platform::InterfaceGuid guid;
  std::memcpy(guid.bytes.data(), &Interface, 16);
  return finish(s, "SetInterfaceDnsSettings",
                codeOf(s.stack.SetInterfaceDnsSettings(guid, standin::ReadDnsSettings(*Settings))));
}

__declspec(dllexport) NETIO_STATUS WINAPI
    NotifyIpInterfaceChange(ADDRESS_FAMILY Family, PIPINTERFACE_CHANGE_CALLBACK Callback,
                            PVOID CallerContext, BOOLEAN InitialNotification,
                            HANDLE* NotificationHandle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "NotifyIpInterfaceChange");
  if (Callback == nullptr || NotificationHandle == nullptr) {
    return finish(s, "NotifyIpInterfaceChange", ERROR_INVALID_PARAMETER);
  }
  // The initial notification is not simulated; the program never asks.
  if (InitialNotification) return finish(s, "NotifyIpInterfaceChange", ERROR_NOT_SUPPORTED);
  auto handle = s.stack.NotifyIpInterfaceChange(
      Family, [Callback, CallerContext](const platform::IpInterfaceRow* row, uint32_t type) {
        if (row == nullptr) {
          Callback(CallerContext, nullptr, static_cast<MIB_NOTIFICATION_TYPE>(type));
          return;
        }
        MIB_IPINTERFACE_ROW windows_row = notifiedInterfaceRow(*row);
        Callback(CallerContext, &windows_row, static_cast<MIB_NOTIFICATION_TYPE>(type));
      });
  if (!handle.ok()) return finish(s, "NotifyIpInterfaceChange", codeOf(handle.error()));
  s.registrations[*handle] = Registration{"interface", Family};
  *NotificationHandle = reinterpret_cast<HANDLE>(*handle);
  return finish(s, "NotifyIpInterfaceChange", NO_ERROR);
}

__declspec(dllexport) NETIO_STATUS WINAPI
    NotifyRouteChange2(ADDRESS_FAMILY AddressFamily, PIPFORWARD_CHANGE_CALLBACK Callback,
                       PVOID CallerContext, BOOLEAN InitialNotification,
                       HANDLE* NotificationHandle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "NotifyRouteChange2");
  if (Callback == nullptr || NotificationHandle == nullptr) {
    return finish(s, "NotifyRouteChange2", ERROR_INVALID_PARAMETER);
  }
  if (InitialNotification) return finish(s, "NotifyRouteChange2", ERROR_NOT_SUPPORTED);
  auto handle = s.stack.NotifyRouteChange2(
      AddressFamily, [Callback, CallerContext](const platform::RouteRow* row, uint32_t type) {
        if (row == nullptr) {
          Callback(CallerContext, nullptr, static_cast<MIB_NOTIFICATION_TYPE>(type));
          return;
        }
        MIB_IPFORWARD_ROW2 windows_row = notifiedRouteRow(*row);
        Callback(CallerContext, &windows_row, static_cast<MIB_NOTIFICATION_TYPE>(type));
      });
  if (!handle.ok()) return finish(s, "NotifyRouteChange2", codeOf(handle.error()));
  s.registrations[*handle] = Registration{"route", AddressFamily};
  *NotificationHandle = reinterpret_cast<HANDLE>(*handle);
  return finish(s, "NotifyRouteChange2", NO_ERROR);
}

__declspec(dllexport) NETIO_STATUS WINAPI CancelMibChangeNotify2(HANDLE NotificationHandle) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    STANDIN_INJECT(s, "CancelMibChangeNotify2");
  }
  // Not under the lock: the cancel waits for a running callback, which may
  // itself be calling into this library.
  const auto handle = reinterpret_cast<uintptr_t>(NotificationHandle);
  if (s.stack.InsideCallback(handle)) {
    std::lock_guard lock(s.mutex);
    s.program_faults.push_back(
        "CancelMibChangeNotify2 called from inside a callback of the "
        "registration it cancels (on Windows it never returns)");
  }
  const DWORD code = codeOf(s.stack.CancelMibChangeNotify2(handle));
  std::lock_guard lock(s.mutex);
  if (code == NO_ERROR) s.registrations.erase(handle);
  return finish(s, "CancelMibChangeNotify2", code);
}

__declspec(dllexport) VOID WINAPI FreeMibTable(PVOID Memory) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (Memory == nullptr) return;
  if (s.tables.erase(Memory) == 0) {
    // Not a table of ours, or freed already: freeing it would corrupt the
    // heap.
    ++s.wrong_frees;
    finish(s, "FreeMibTable", ERROR_INVALID_PARAMETER);
    return;
  }
  HeapFree(GetProcessHeap(), 0, Memory);
  finish(s, "FreeMibTable", NO_ERROR);
}

// For the stand-in wireguard.dll: the adapter's interface and both IP
// interfaces, as Windows makes them when a driver adapter appears.
__declspec(dllexport) VOID WINAPI
    OrvelStandinAddAdapter(UINT64 luid, const wchar_t* alias, const GUID* guid) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    std::optional<platform::InterfaceGuid> g;
    if (guid != nullptr) {
      g.emplace();
      std::memcpy(g->bytes.data(), guid, 16);
    }
    s.stack.AddInterface(standin::Utf8(alias), 1420, platform::kIfOperStatusUp, luid, g);
    s.adapters.insert(luid);
    for (uint16_t family : {kAfInet, kAfInet6}) (void)s.stack.AddIpInterface(luid, family);
    publish(s);
  }
  // The additions have reached the program's callbacks when the adapter's
  // creation returns.
  s.stack.WaitForNotifications();
}

// What Wine's own libraries bind from iphlpapi.dll through their delay-load
// thunks (dhcpcsvc, inetmib1, rpcrt4, winhttp, wininet, ws2_32; read from
// the names in Wine 8's libraries), which the program's process loads too
// (ws2_32 directly, rpcrt4 through ole32). The program never calls them: a
// call is counted in foreign-<pid>.txt ("foreign-call NAME COUNT") and
// answered with ERROR_NOT_SUPPORTED. Such a call may come while a library
// is being loaded, under the loader lock: it touches nothing of the
// simulated network, whose first use starts threads.
#define STANDIN_FOREIGN(name) \
  { return foreignCall(name); }

__declspec(dllexport) NETIO_STATUS WINAPI ConvertInterfaceGuidToLuid(const GUID*, PNET_LUID)
    STANDIN_FOREIGN("ConvertInterfaceGuidToLuid") __declspec(dllexport) NETIO_STATUS WINAPI
    ConvertInterfaceLuidToAlias(const NET_LUID*, PWSTR, SIZE_T)
        STANDIN_FOREIGN("ConvertInterfaceLuidToAlias") __declspec(dllexport) NETIO_STATUS WINAPI
    ConvertInterfaceNameToLuidW(const WCHAR*, NET_LUID*)
        STANDIN_FOREIGN("ConvertInterfaceNameToLuidW") __declspec(dllexport) ULONG WINAPI
    GetAdaptersInfo(PIP_ADAPTER_INFO, PULONG)
        STANDIN_FOREIGN("GetAdaptersInfo") __declspec(dllexport) DWORD WINAPI
    GetBestRoute(DWORD, DWORD, PMIB_IPFORWARDROW)
        STANDIN_FOREIGN("GetBestRoute") __declspec(dllexport) ULONG WINAPI
    GetIcmpStatistics(PMIB_ICMP)
        STANDIN_FOREIGN("GetIcmpStatistics") __declspec(dllexport) DWORD WINAPI
    GetIfTable(PMIB_IFTABLE, PULONG, WINBOOL)
        STANDIN_FOREIGN("GetIfTable") __declspec(dllexport) ULONG WINAPI
    GetIpAddrTable(PMIB_IPADDRTABLE, PULONG, WINBOOL)
        STANDIN_FOREIGN("GetIpAddrTable") __declspec(dllexport) DWORD WINAPI
    GetIpForwardTable(PMIB_IPFORWARDTABLE, PULONG, WINBOOL)
        STANDIN_FOREIGN("GetIpForwardTable") __declspec(dllexport) ULONG WINAPI
    GetIpNetTable(PMIB_IPNETTABLE, PULONG, WINBOOL)
        STANDIN_FOREIGN("GetIpNetTable") __declspec(dllexport) ULONG WINAPI
    GetIpStatistics(PMIB_IPSTATS)
        STANDIN_FOREIGN("GetIpStatistics") __declspec(dllexport) ULONG WINAPI
    GetTcpStatistics(PMIB_TCPSTATS)
        STANDIN_FOREIGN("GetTcpStatistics") __declspec(dllexport) ULONG WINAPI
    GetUdpStatistics(PMIB_UDPSTATS)
        STANDIN_FOREIGN("GetUdpStatistics") __declspec(dllexport) ULONG WINAPI
    GetUdpTable(PMIB_UDPTABLE, PULONG, WINBOOL) STANDIN_FOREIGN("GetUdpTable")

    // For the stand-in fwpuclnt.dll: the alias of the interface of `luid`, as
    // UTF-8 into `alias` (`size` bytes); FALSE when there is no such interface
    // or the alias does not fit. Not counted as a call.
    __declspec(dllexport) BOOL WINAPI
    OrvelStandinInterfaceAlias(UINT64 luid, char* alias, DWORD size) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto row = s.stack.Interface(luid);
  if (!row || alias == nullptr || row->alias.size() >= size) return FALSE;
  std::memcpy(alias, row->alias.c_str(), row->alias.size() + 1);
  return TRUE;
}

// The adapter is gone, with its IP interfaces, routes, addresses and DNS.
__declspec(dllexport) VOID WINAPI OrvelStandinRemoveAdapter(UINT64 luid) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.stack.RemoveInterface(luid);
  s.adapters.erase(luid);
  publish(s);
}

// A crash inside this library fails the run that watches it.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) standin::WatchForCrashes(module, L"iphlpapi");
  return TRUE;
}

}  // extern "C"
