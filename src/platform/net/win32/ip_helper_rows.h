// Conversions between the IP Helper rows of Windows and the port's own row
// types, kept apart from the calls so they can be tested on their own.
#pragma once

// The IP Helper headers need the socket headers first.
// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <string>

#include "platform/net/ip_helper.h"

namespace orvel::platform::win32 {

// DNS_INTERFACE_SETTINGS (netioapi.h of the Windows SDK), which the MinGW
// headers lack.
struct DnsInterfaceSettingsRecord {
  ULONG Version;
  ULONG64 Flags;
  PWSTR Domain;
  PWSTR NameServer;
  PWSTR SearchList;
  ULONG RegistrationEnabled;
  ULONG RegisterAdapterName;
  ULONG EnableLLMNR;
  ULONG QueryAdapterName;
  PWSTR ProfileNameServer;
};
static_assert(offsetof(DnsInterfaceSettingsRecord, Flags) == 8);
static_assert(offsetof(DnsInterfaceSettingsRecord, NameServer) == 24);
static_assert(offsetof(DnsInterfaceSettingsRecord, SearchList) == 32);
static_assert(offsetof(DnsInterfaceSettingsRecord, ProfileNameServer) == 56);
static_assert(sizeof(DnsInterfaceSettingsRecord) == 64);

SocketAddress FromWindows(const SOCKADDR_INET& address);
SOCKADDR_INET ToWindows(const SocketAddress& address);

RouteRow FromWindows(const MIB_IPFORWARD_ROW2& row);
void ToWindows(const RouteRow& row, MIB_IPFORWARD_ROW2* out);

UnicastAddressRow FromWindows(const MIB_UNICASTIPADDRESS_ROW& row);
void ToWindows(const UnicastAddressRow& row, MIB_UNICASTIPADDRESS_ROW* out);

IpInterfaceRow FromWindows(const MIB_IPINTERFACE_ROW& row);
void ToWindows(const IpInterfaceRow& row, MIB_IPINTERFACE_ROW* out);

InterfaceRow FromWindows(const MIB_IF_ROW2& row);

// The whole chain of adapters.
std::vector<AdapterAddresses> FromWindows(const IP_ADAPTER_ADDRESSES* first);

// The record for SetInterfaceDnsSettings; it points into `name_server` and
// `search_list`, which must outlive it.
DnsInterfaceSettingsRecord ToWindows(const DnsInterfaceSettings& settings,
                                     std::wstring& name_server, std::wstring& search_list);

// What GetInterfaceDnsSettings filled in; its texts are the system's, to be
// given back with FreeInterfaceDnsSettings by the caller.
DnsInterfaceSettings FromWindows(const DnsInterfaceSettingsRecord& record);

}  // namespace orvel::platform::win32
