// IP Helper rows read and written the way iphlpapi.dll does: field by field
// in the Windows layout, to and from the simulated IP stack's row types.
// Written apart from the program's own conversions, so a row the program
// fills or reads wrongly shows here.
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

namespace orvel::standin {

// DNS_INTERFACE_SETTINGS as Microsoft publishes it (netioapi.h of the
// Windows SDK, version 1); the MinGW headers lack it.
struct DnsInterfaceSettings1 {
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

platform::SocketAddress ReadSocketAddress(const SOCKADDR_INET& address);
void WriteSocketAddress(const platform::SocketAddress& address, SOCKADDR_INET* out);

platform::RouteRow ReadRoute(const MIB_IPFORWARD_ROW2& row);
void WriteRoute(const platform::RouteRow& row, MIB_IPFORWARD_ROW2* out);

platform::UnicastAddressRow ReadAddress(const MIB_UNICASTIPADDRESS_ROW& row);
void WriteAddress(const platform::UnicastAddressRow& row, MIB_UNICASTIPADDRESS_ROW* out);

platform::IpInterfaceRow ReadIpInterface(const MIB_IPINTERFACE_ROW& row);
void WriteIpInterface(const platform::IpInterfaceRow& row, MIB_IPINTERFACE_ROW* out);

// Fills the interface row's fields the simulated stack knows; the rest zero.
void WriteInterface(const platform::InterfaceRow& row, const platform::InterfaceGuid& guid,
                    MIB_IF_ROW2* out);

// The DNS record: texts as UTF-8, null texts empty. ERROR_INVALID_PARAMETER
// for a version other than 1 is the stack's to give.
platform::DnsInterfaceSettings ReadDnsSettings(const DnsInterfaceSettings1& record);

std::string Utf8(const wchar_t* text);

}  // namespace orvel::standin
