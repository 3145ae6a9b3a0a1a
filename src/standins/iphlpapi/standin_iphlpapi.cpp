// Stand-in for iphlpapi.dll, for the tests that run the real program under
// Wine (whose own library lacks the calls that write routes, addresses,
// interface rows and DNS, and never sends change notifications). It exports
// the calls the program binds and reads and writes each row the way Windows
// does (iphlpapi_decode.h); the network itself is the simulated system
// process's (system_process.cpp), which every call goes to over its pipe.
// Tables go back only through FreeMibTable; anything else given to it is
// counted as a wrong free. Change notifications arrive on a thread of this
// library, and CancelMibChangeNotify2 returns only after a running callback
// of that registration has returned. Windows' cancel from inside that very
// callback never returns; here it is a fault of the program, shown in the
// system's state (program-fault), and the cancel goes on so the run can
// end. A notification's row carries only the members Microsoft's
// documentation of the callback says are filled in (see
// notifiedInterfaceRow and notifiedRouteRow), the rest zero.
//
// The stand-in wireguard.dll announces its adapters through
// OrvelStandinAddAdapter and OrvelStandinRemoveAdapter, and its part of the
// system report through OrvelStandinDriverReport.
//
// In the state folder it keeps the list of the process's modules
// (module_list_writer.h).
#include "standins/iphlpapi/iphlpapi_encode.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/utf.h"
#include "standins/iphlpapi/module_list_writer.h"
#include "standins/system/library_client.h"
#include "standins/system/standin_files.h"
#include "standins/system/system_client.h"
#include "standins/system/system_pipe.h"

namespace {

namespace platform = orvel::platform;
namespace standin = orvel::standin;
using platform::IpHelperCall;
using standin::Library;
using standin::MessageWriter;
using standin::SystemCall;

// Lives until the process ends and is never destroyed: a destructor would
// run under the loader lock at detach.
struct State {
  standin::LibraryClient client{Library::kIpHelper};
  std::mutex mutex;
  std::map<uintptr_t, uint32_t> cookies;  // registration handle -> cookie
};

State& state() {
  static State* s = [] {
    auto* created = new State;
    standin::StartModuleListWriter();
    return created;
  }();
  return *s;
}

// A table export (GetIpForwardTable2, GetUnicastIpAddressTable): the
// system process's rows of `family`, in a table laid out as Windows lays it
// out, handed out for FreeMibTable.
template <typename PortRow, typename Table>
NETIO_STATUS tableFromSystem(IpHelperCall which, ADDRESS_FAMILY family, Table** out,
                             Table* (*write)(const std::vector<PortRow>&)) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, which);
  if (out == nullptr) return s.client.Finish(which, ERROR_INVALID_PARAMETER);
  MessageWriter args;
  args(static_cast<uint16_t>(family));
  const auto reply = s.client.Call(which, args);
  if (reply.code != NO_ERROR) return reply.code;
  std::vector<PortRow> rows;
  reply.Reader()(rows);
  Table* table = write(rows);
  if (table == nullptr) return s.client.Finish(which, ERROR_NOT_ENOUGH_MEMORY);
  s.client.HandOut(table);
  *out = table;
  return NO_ERROR;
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
  return tableFromSystem(IpHelperCall::kGetIpForwardTable2, Family, Table,
                         &standin::WriteRouteTable);
}

__declspec(dllexport) VOID WINAPI InitializeIpForwardEntry(PMIB_IPFORWARD_ROW2 Row) {
  State& s = state();
  platform::RouteRow row;
  s.client.Call(IpHelperCall::kInitializeIpForwardEntry).Reader()(row);
  standin::WriteRoute(row, Row);
}

__declspec(dllexport) NETIO_STATUS WINAPI CreateIpForwardEntry2(const MIB_IPFORWARD_ROW2* Row) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kCreateIpForwardEntry2);
  if (Row == nullptr)
    return s.client.Finish(IpHelperCall::kCreateIpForwardEntry2, ERROR_INVALID_PARAMETER);
  MessageWriter args;
  args(standin::ReadRoute(*Row));
  return s.client.Call(IpHelperCall::kCreateIpForwardEntry2, args).code;
}

__declspec(dllexport) NETIO_STATUS WINAPI DeleteIpForwardEntry2(const MIB_IPFORWARD_ROW2* Row) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kDeleteIpForwardEntry2);
  if (Row == nullptr)
    return s.client.Finish(IpHelperCall::kDeleteIpForwardEntry2, ERROR_INVALID_PARAMETER);
  MessageWriter args;
  args(standin::ReadRoute(*Row));
  return s.client.Call(IpHelperCall::kDeleteIpForwardEntry2, args).code;
}

__declspec(dllexport) NETIO_STATUS WINAPI
    GetUnicastIpAddressTable(ADDRESS_FAMILY Family, PMIB_UNICASTIPADDRESS_TABLE* Table) {
  return tableFromSystem(IpHelperCall::kGetUnicastIpAddressTable, Family, Table,
                         &standin::WriteAddressTable);
}

__declspec(dllexport) VOID WINAPI InitializeUnicastIpAddressEntry(PMIB_UNICASTIPADDRESS_ROW Row) {
  State& s = state();
  platform::UnicastAddressRow row;
  s.client.Call(IpHelperCall::kInitializeUnicastIpAddressEntry).Reader()(row);
  standin::WriteAddress(row, Row);
}

__declspec(dllexport) NETIO_STATUS WINAPI
    CreateUnicastIpAddressEntry(const MIB_UNICASTIPADDRESS_ROW* Row) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kCreateUnicastIpAddressEntry);
  if (Row == nullptr)
    return s.client.Finish(IpHelperCall::kCreateUnicastIpAddressEntry, ERROR_INVALID_PARAMETER);
  MessageWriter args;
  args(standin::ReadAddress(*Row));
  return s.client.Call(IpHelperCall::kCreateUnicastIpAddressEntry, args).code;
}

__declspec(dllexport) NETIO_STATUS WINAPI
    DeleteUnicastIpAddressEntry(const MIB_UNICASTIPADDRESS_ROW* Row) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kDeleteUnicastIpAddressEntry);
  if (Row == nullptr)
    return s.client.Finish(IpHelperCall::kDeleteUnicastIpAddressEntry, ERROR_INVALID_PARAMETER);
  MessageWriter args;
  args(standin::ReadAddress(*Row));
  return s.client.Call(IpHelperCall::kDeleteUnicastIpAddressEntry, args).code;
}

__declspec(dllexport) VOID WINAPI InitializeIpInterfaceEntry(PMIB_IPINTERFACE_ROW Row) {
  State& s = state();
  platform::IpInterfaceRow row;
  s.client.Call(IpHelperCall::kInitializeIpInterfaceEntry).Reader()(row);
  standin::WriteIpInterface(row, Row);
}

__declspec(dllexport) NETIO_STATUS WINAPI GetIpInterfaceEntry(PMIB_IPINTERFACE_ROW Row) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kGetIpInterfaceEntry);
  if (Row == nullptr)
    return s.client.Finish(IpHelperCall::kGetIpInterfaceEntry, ERROR_INVALID_PARAMETER);
  MessageWriter args;
  args(standin::ReadIpInterface(*Row));
  const auto reply = s.client.Call(IpHelperCall::kGetIpInterfaceEntry, args);
  if (reply.code != NO_ERROR) return reply.code;
  platform::IpInterfaceRow row;
  reply.Reader()(row);
  standin::WriteIpInterface(row, Row);
  return NO_ERROR;
}

__declspec(dllexport) NETIO_STATUS WINAPI SetIpInterfaceEntry(PMIB_IPINTERFACE_ROW Row) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kSetIpInterfaceEntry);
  if (Row == nullptr)
    return s.client.Finish(IpHelperCall::kSetIpInterfaceEntry, ERROR_INVALID_PARAMETER);
  MessageWriter args;
  args(standin::ReadIpInterface(*Row));
  return s.client.Call(IpHelperCall::kSetIpInterfaceEntry, args).code;
}

__declspec(dllexport) NETIO_STATUS WINAPI GetIfEntry2(PMIB_IF_ROW2 Row) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kGetIfEntry2);
  if (Row == nullptr) return s.client.Finish(IpHelperCall::kGetIfEntry2, ERROR_INVALID_PARAMETER);
  MessageWriter args;
  args(static_cast<uint64_t>(Row->InterfaceLuid.Value));
  const auto reply = s.client.Call(IpHelperCall::kGetIfEntry2, args);
  if (reply.code != NO_ERROR) return reply.code;
  platform::InterfaceRow row;
  platform::InterfaceGuid guid;
  reply.Reader()(row, guid);
  standin::WriteInterface(row, guid, Row);
  return NO_ERROR;
}

__declspec(dllexport) NETIO_STATUS WINAPI GetIfTable2(PMIB_IF_TABLE2* Table) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kGetIfTable2);
  if (Table == nullptr) return s.client.Finish(IpHelperCall::kGetIfTable2, ERROR_INVALID_PARAMETER);
  const auto reply = s.client.Call(IpHelperCall::kGetIfTable2);
  if (reply.code != NO_ERROR) return reply.code;
  std::vector<platform::InterfaceRow> rows;
  std::vector<platform::InterfaceGuid> guids;
  reply.Reader()(rows, guids);
  MIB_IF_TABLE2* table = standin::WriteInterfaceTable(rows, guids);
  if (table == nullptr) return s.client.Finish(IpHelperCall::kGetIfTable2, ERROR_NOT_ENOUGH_MEMORY);
  s.client.HandOut(table);
  *Table = table;
  return NO_ERROR;
}

// The alias a reader looks the interface up by is the one GetIfEntry2
// gives (MIB_IF_ROW2's Alias), as on Windows.
__declspec(dllexport) NETIO_STATUS WINAPI
    ConvertInterfaceAliasToLuid(const WCHAR* InterfaceAlias, PNET_LUID InterfaceLuid) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kConvertInterfaceAliasToLuid);
  if (InterfaceAlias == nullptr || InterfaceLuid == nullptr) {
    return s.client.Finish(IpHelperCall::kConvertInterfaceAliasToLuid, ERROR_INVALID_PARAMETER);
  }
  MessageWriter args;
  args(standin::Utf8(InterfaceAlias));
  const auto reply = s.client.Call(IpHelperCall::kConvertInterfaceAliasToLuid, args);
  if (reply.code != NO_ERROR) return reply.code;
  uint64_t luid = 0;
  reply.Reader()(luid);
  InterfaceLuid->Value = luid;
  return NO_ERROR;
}

__declspec(dllexport) ULONG WINAPI
    GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved,
                         PIP_ADAPTER_ADDRESSES AdapterAddresses, PULONG SizePointer) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kGetAdaptersAddresses);
  if (Reserved != nullptr || SizePointer == nullptr) {
    return s.client.Finish(IpHelperCall::kGetAdaptersAddresses, ERROR_INVALID_PARAMETER);
  }
  MessageWriter args;
  args(static_cast<uint16_t>(Family), static_cast<uint32_t>(Flags));
  const auto reply = s.client.Call(IpHelperCall::kGetAdaptersAddresses, args);
  if (reply.code != NO_ERROR) return reply.code;
  struct Entry {
    platform::AdapterAddresses adapter;
    std::optional<platform::InterfaceRow> row;
    std::optional<platform::InterfaceGuid> guid;
  };
  std::vector<Entry> adapters;
  {
    auto in = reply.Reader();
    uint32_t count = 0;
    in(count);
    for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
      Entry& e = adapters.emplace_back();
      in(e.adapter, e.row, e.guid);
    }
  }
  if (adapters.empty()) return s.client.Finish(IpHelperCall::kGetAdaptersAddresses, ERROR_NO_DATA);
  // The chain, its names and socket addresses, all in the caller's buffer.
  auto aligned = [](size_t n) { return (n + 7) & ~size_t{7}; };
  size_t needed = 0;
  for (const auto& [a, row, guid] : adapters) {
    needed += aligned(sizeof(IP_ADAPTER_ADDRESSES)) + aligned(40) +
              aligned(2 * (orvel::Utf8ToUtf16(a.friendly_name).size() + 1)) + 2 * aligned(2);
    for (const auto& u : a.unicast) {
      needed += aligned(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + aligned(u.sockaddr.size());
    }
  }
  if (AdapterAddresses == nullptr || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    return s.client.Finish(IpHelperCall::kGetAdaptersAddresses, ERROR_BUFFER_OVERFLOW);
  }
  std::memset(AdapterAddresses, 0, needed);
  auto* cursor = reinterpret_cast<uint8_t*>(AdapterAddresses);
  auto take = [&](size_t n) {
    uint8_t* at = cursor;
    cursor += aligned(n);
    return at;
  };
  IP_ADAPTER_ADDRESSES* previous = nullptr;
  for (const auto& [a, row, guid] : adapters) {
    auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(take(sizeof(IP_ADAPTER_ADDRESSES)));
    if (previous != nullptr) previous->Next = entry;
    previous = entry;
    entry->Length = sizeof(IP_ADAPTER_ADDRESSES);
    entry->Luid.Value = a.luid;
    entry->OperStatus = static_cast<IF_OPER_STATUS>(a.oper_status);
    if (row) {
      entry->IfIndex = row->interface_index;
      entry->Ipv6IfIndex = row->interface_index;
      entry->Mtu = row->mtu;
    }
    auto* name = reinterpret_cast<char*>(take(40));
    if (guid) std::snprintf(name, 40, "%s", standin::GuidText(*guid).c_str());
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
  return NO_ERROR;
}

__declspec(dllexport) NETIO_STATUS WINAPI
    ConvertInterfaceLuidToGuid(const NET_LUID* InterfaceLuid, GUID* InterfaceGuid) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kConvertInterfaceLuidToGuid);
  if (InterfaceLuid == nullptr || InterfaceGuid == nullptr) {
    return s.client.Finish(IpHelperCall::kConvertInterfaceLuidToGuid, ERROR_INVALID_PARAMETER);
  }
  MessageWriter args;
  args(static_cast<uint64_t>(InterfaceLuid->Value));
  const auto reply = s.client.Call(IpHelperCall::kConvertInterfaceLuidToGuid, args);
  if (reply.code != NO_ERROR) return reply.code;
  platform::InterfaceGuid guid;
  reply.Reader()(guid);
  std::memcpy(InterfaceGuid, guid.bytes.data(), 16);
  return NO_ERROR;
}

// Windows 10 before version 2004 has none of the interface DNS settings
// calls: the library built for such a system (ORVEL_STANDIN_BEFORE_2004)
// leaves the exports out, and the DNS settings reach the system through the
// registry and the DNS client (standins/dnscache).
#ifndef ORVEL_STANDIN_BEFORE_2004
__declspec(dllexport) NETIO_STATUS WINAPI
    SetInterfaceDnsSettings(GUID Interface, const standin::DnsInterfaceSettings1* Settings) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kSetInterfaceDnsSettings);
  if (Settings == nullptr)
    return s.client.Finish(IpHelperCall::kSetInterfaceDnsSettings, ERROR_INVALID_PARAMETER);
  platform::InterfaceGuid guid;
  std::memcpy(guid.bytes.data(), &Interface, 16);
  MessageWriter args;
  args(guid, standin::ReadDnsSettings(*Settings));
  return s.client.Call(IpHelperCall::kSetInterfaceDnsSettings, args).code;
}

// What the system keeps for the interface: of the family the caller's
// flags pick, the name servers and the search list, each text handed out
// for FreeInterfaceDnsSettings. Records of a version other than 1, whose
// layout is larger, are not simulated; the program asks for version 1.
__declspec(dllexport) NETIO_STATUS WINAPI
    GetInterfaceDnsSettings(GUID Interface, standin::DnsInterfaceSettings1* Settings) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kGetInterfaceDnsSettings);
  if (Settings == nullptr)
    return s.client.Finish(IpHelperCall::kGetInterfaceDnsSettings, ERROR_INVALID_PARAMETER);
  if (Settings->Version != 1)
    return s.client.Finish(IpHelperCall::kGetInterfaceDnsSettings, ERROR_NOT_SUPPORTED);
  platform::InterfaceGuid guid;
  std::memcpy(guid.bytes.data(), &Interface, 16);
  MessageWriter args;
  args(guid, static_cast<uint64_t>(Settings->Flags));
  const auto reply = s.client.Call(IpHelperCall::kGetInterfaceDnsSettings, args);
  if (reply.code != NO_ERROR) return reply.code;
  platform::DnsInterfaceSettings settings;
  reply.Reader()(settings);
  // The record keeps the version the caller gave.
  settings.version = Settings->Version;
  if (!standin::WriteDnsSettings(settings, Settings)) {
    return s.client.Finish(IpHelperCall::kGetInterfaceDnsSettings, ERROR_NOT_ENOUGH_MEMORY);
  }
  s.client.HandOut(Settings->NameServer);
  s.client.HandOut(Settings->SearchList);
  return NO_ERROR;
}

// Releases the texts of a record GetInterfaceDnsSettings filled; a text
// not handed out, or released before, is counted as a wrong free.
__declspec(dllexport) VOID WINAPI
    FreeInterfaceDnsSettings(standin::DnsInterfaceSettings1* Settings) {
  State& s = state();
  if (Settings == nullptr) return;
  bool ours = true;
  for (PWSTR text : {Settings->Domain, Settings->NameServer, Settings->SearchList,
                     Settings->ProfileNameServer}) {
    if (text == nullptr) continue;
    if (s.client.TakeBack(text)) {
      HeapFree(GetProcessHeap(), 0, text);
    } else {
      ours = false;
    }
  }
  s.client.Finish("FreeInterfaceDnsSettings", ours ? NO_ERROR : ERROR_INVALID_PARAMETER);
}
#endif

// Registers `handler` for notifications of `family` with the system
// process; the handle, or the code of the failure.
NETIO_STATUS notify(State& s, IpHelperCall which, ADDRESS_FAMILY family,
                    standin::NotificationHandler handler, HANDLE* NotificationHandle) {
  const std::optional<uint32_t> registered = standin::AddNotificationHandler(std::move(handler));
  if (!registered) return standin::kSystemUnavailable;
  const uint32_t cookie = *registered;
  MessageWriter args;
  args(static_cast<uint16_t>(family), cookie);
  const auto reply = s.client.Call(which, args);
  if (reply.code != NO_ERROR) {
    standin::RemoveNotificationHandler(cookie);
    return reply.code;
  }
  uint64_t handle = 0;
  reply.Reader()(handle);
  {
    std::lock_guard lock(s.mutex);
    s.cookies[handle] = cookie;
  }
  *NotificationHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  return NO_ERROR;
}

__declspec(dllexport) NETIO_STATUS WINAPI
    NotifyIpInterfaceChange(ADDRESS_FAMILY Family, PIPINTERFACE_CHANGE_CALLBACK Callback,
                            PVOID CallerContext, BOOLEAN InitialNotification,
                            HANDLE* NotificationHandle) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kNotifyIpInterfaceChange);
  if (Callback == nullptr || NotificationHandle == nullptr) {
    return s.client.Finish(IpHelperCall::kNotifyIpInterfaceChange, ERROR_INVALID_PARAMETER);
  }
  // The initial notification is not simulated; the program never asks.
  if (InitialNotification)
    return s.client.Finish(IpHelperCall::kNotifyIpInterfaceChange, ERROR_NOT_SUPPORTED);
  return notify(
      s, IpHelperCall::kNotifyIpInterfaceChange, Family,
      [Callback, CallerContext](const standin::NotificationMessage& m) {
        if (!m.interface_row) {
          Callback(CallerContext, nullptr, static_cast<MIB_NOTIFICATION_TYPE>(m.type));
          return;
        }
        MIB_IPINTERFACE_ROW windows_row = notifiedInterfaceRow(*m.interface_row);
        Callback(CallerContext, &windows_row, static_cast<MIB_NOTIFICATION_TYPE>(m.type));
      },
      NotificationHandle);
}

__declspec(dllexport) NETIO_STATUS WINAPI
    NotifyRouteChange2(ADDRESS_FAMILY AddressFamily, PIPFORWARD_CHANGE_CALLBACK Callback,
                       PVOID CallerContext, BOOLEAN InitialNotification,
                       HANDLE* NotificationHandle) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kNotifyRouteChange2);
  if (Callback == nullptr || NotificationHandle == nullptr) {
    return s.client.Finish(IpHelperCall::kNotifyRouteChange2, ERROR_INVALID_PARAMETER);
  }
  if (InitialNotification)
    return s.client.Finish(IpHelperCall::kNotifyRouteChange2, ERROR_NOT_SUPPORTED);
  return notify(
      s, IpHelperCall::kNotifyRouteChange2, AddressFamily,
      [Callback, CallerContext](const standin::NotificationMessage& m) {
        if (!m.route_row) {
          Callback(CallerContext, nullptr, static_cast<MIB_NOTIFICATION_TYPE>(m.type));
          return;
        }
        MIB_IPFORWARD_ROW2 windows_row = notifiedRouteRow(*m.route_row);
        Callback(CallerContext, &windows_row, static_cast<MIB_NOTIFICATION_TYPE>(m.type));
      },
      NotificationHandle);
}

__declspec(dllexport) NETIO_STATUS WINAPI CancelMibChangeNotify2(HANDLE NotificationHandle) {
  State& s = state();
  ORVEL_STANDIN_INJECT(s.client, IpHelperCall::kCancelMibChangeNotify2);
  const auto handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(NotificationHandle));
  uint32_t cookie = 0;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.cookies.find(handle);
    if (it != s.cookies.end()) cookie = it->second;
  }
  // From inside its own callback the system process cancels it on the
  // delivering side; otherwise the cancel waits there for a running
  // callback to return.
  DWORD code = 0;
  if (auto inside = standin::CancelFromInsideCallback(handle, cookie)) {
    code = *inside;
  } else {
    MessageWriter args;
    args(handle);
    code = s.client.Call(IpHelperCall::kCancelMibChangeNotify2, args).code;
  }
  if (code == NO_ERROR && cookie != 0) {
    standin::RemoveNotificationHandler(cookie);
    std::lock_guard lock(s.mutex);
    s.cookies.erase(handle);
  }
  return code;
}

__declspec(dllexport) VOID WINAPI FreeMibTable(PVOID Memory) {
  State& s = state();
  if (Memory == nullptr) return;
  // Not a table of ours, or freed already: freeing it would corrupt the
  // heap.
  const bool ours = s.client.TakeBack(Memory);
  if (ours) HeapFree(GetProcessHeap(), 0, Memory);
  s.client.Finish("FreeMibTable", ours ? NO_ERROR : ERROR_INVALID_PARAMETER);
}

// For the stand-in wireguard.dll: the adapter's interface and both IP
// interfaces, as Windows makes them when a driver adapter appears. The
// additions have reached the program's callbacks when it returns.
__declspec(dllexport) VOID WINAPI
    OrvelStandinAddAdapter(UINT64 luid, const wchar_t* alias, const GUID* guid) {
  State& s = state();
  std::optional<platform::InterfaceGuid> g;
  if (guid != nullptr) {
    g.emplace();
    std::memcpy(g->bytes.data(), guid, 16);
  }
  MessageWriter args;
  args(static_cast<uint64_t>(luid), standin::Utf8(alias), g);
  s.client.Call(SystemCall::kAddAdapter, args);
}

// The adapter is gone, with its IP interfaces, routes and addresses; the
// system keeps its DNS settings under its GUID.
__declspec(dllexport) VOID WINAPI OrvelStandinRemoveAdapter(UINT64 luid) {
  State& s = state();
  MessageWriter args;
  args(static_cast<uint64_t>(luid));
  s.client.Call(SystemCall::kRemoveAdapter, args);
}

// For the stand-in wireguard.dll: its part of the system report (the
// driver's adapters), kept by the system process for as long as this
// process lives.
__declspec(dllexport) VOID WINAPI OrvelStandinDriverReport(const char* report) {
  State& s = state();
  MessageWriter args;
  args(std::string(report == nullptr ? "" : report));
  s.client.Call(SystemCall::kDriverReport, args);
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

    // A crash inside this library fails the run that watches it.
    BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) standin::WatchForCrashes(module, L"iphlpapi");
  return TRUE;
}

}  // extern "C"
