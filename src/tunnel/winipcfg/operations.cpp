/*
 * Turns addresses, routes and DNS settings into IP Helper rows and calls, for one interface and
 * one address family at a time. The setters for routes and addresses first flush what the
 * interface has in that family, then create one entry per wanted item, so a failure midway leaves
 * the entries created up to then. SetDNS joins its lists into comma-separated text and hands them
 * to the IP Helper, turning to the registry only when the system reports that the call does not
 * exist. Nothing is kept between calls: each one reads the system's tables afresh.
 */
#include "tunnel/winipcfg/operations.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::winipcfg {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

constexpr uint32_t kScManagerConnect = 0x0001;

// The comparison holds only while the values of the Family enumeration equal the kAfInet and
// kAfInet6 numbers; ToSocketAddress relies on the same cast.
bool sameFamily(const conf::IPAddress& address, uint16_t family) {
  return static_cast<uint16_t>(address.Family()) == family;
}

// The comma goes in front of a part once there is text, so {"a", "b"} gives "a,b" with no trailing
// comma, and an empty list gives the empty string that clears a DNS setting.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ",";
    out += p;
  }
  return out;
}

// Builds REG_SZ data by hand: UTF-16 code units, low byte first, then a two-byte terminator. "A"
// becomes 41 00 00 00, and empty text is just the terminator.
platform::RegistryValue registryString(std::string_view text) {
  platform::RegistryValue value;
  value.type = platform::kRegSz;
  for (char16_t c : Utf8ToUtf16(text)) {
    value.data.push_back(static_cast<uint8_t>(c));
    value.data.push_back(static_cast<uint8_t>(c >> 8));
  }
  value.data.push_back(0);
  value.data.push_back(0);
  return value;
}

// Older systems read an interface's DNS settings from its registry key and
// learn of a change when the DNS client is told its parameters changed.
Status setDnsInRegistry(const DnsFallback& fallback, const platform::InterfaceGuid& guid,
                        uint16_t family, const std::string& servers, const std::string& domains) {
  // The two GUID types differ only in name here: GuidString takes an AdapterGuid, so the bytes are
  // carried over unchanged.
  platform::AdapterGuid as_adapter;
  as_adapter.bytes = guid.bytes;
  // Each family has its own service key, so IPv4 and IPv6 settings never overwrite each other.
  // SetDNS has already refused other families, so anything but kAfInet means IPv6 here.
  const std::string path =
      Sprintf("SYSTEM\\CurrentControlSet\\Services\\%s\\Parameters\\Interfaces\\%v",
              family == kAfInet ? "Tcpip" : "Tcpip6", tunnel::GuidString(as_adapter));
  // The key is opened for writing values only; an interface without a key in this family is
  // reported as an error.
  auto key = fallback.registry->OpenKey(platform::RegistryRoot::kLocalMachine, path,
                                        platform::kKeySetValue);
  if (!key.ok()) return Errorf("opening interface registry key: %w", key.error());
  if (Status s = (*key)->SetValue("NameServer", registryString(servers)); !s.ok()) {
    return Errorf("setting NameServer registry value: %w", s.error());
  }
  // NameServer is already stored at this point, so a failure here leaves the new servers with the
  // old search list.
  if (Status s = (*key)->SetValue("SearchList", registryString(domains)); !s.ok()) {
    return Errorf("setting SearchList registry value: %w", s.error());
  }
  // The DNS client may be stopped or refuse the control; the values are
  // stored either way and are read when it next starts.
  if (fallback.services == nullptr) return Ok();
  auto manager = fallback.services->OpenManager(kScManagerConnect);
  if (!manager.ok()) return Ok();
  // Windows asks for the pause-and-continue right on a service handle before it accepts a
  // parameter-change control.
  auto dnscache = (*manager)->OpenServiceByName("dnscache", platform::kServicePauseContinue);
  if (!dnscache.ok()) return Ok();
  (void)(*dnscache)->Control(platform::kServiceControlParamChange);
  return Ok();
}

}  // namespace

platform::SocketAddress ToSocketAddress(const conf::IPAddress& address) {
  platform::SocketAddress out;
  out.family = static_cast<uint16_t>(address.Family());
  // Copies 4 bytes for IPv4 and 16 for IPv6; for IPv4 the rest of the array keeps its initial
  // content.
  std::copy_n(address.Bytes(), address.ByteLength(), out.bytes.begin());
  return out;
}

// Every family other than kAfInet is read as IPv6 from all 16 bytes, so callers must pass an
// address of one of the two families.
conf::IPAddress FromSocketAddress(const platform::SocketAddress& address) {
  if (address.family == kAfInet) {
    return conf::IPAddress::FromIPv4(
        {address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
  }
  return conf::IPAddress::FromIPv6(address.bytes);
}

conf::IPPrefix Masked(const conf::IPPrefix& prefix) {
  std::array<uint8_t, 16> bytes = prefix.Addr().Bytes16();
  const int bits = prefix.Bits();
  const size_t n = prefix.Addr().ByteLength();
  for (size_t i = 0; i < n; ++i) {
    const int first = static_cast<int>(i) * 8;
    if (first >= bits) {
      bytes[i] = 0;
    } else if (first + 8 > bits) {
      // Only the byte the prefix ends in gets here, so the shift is 1 to 7; the cast drops the
      // bits pushed above the low eight.
      bytes[i] &= static_cast<uint8_t>(0xff << (first + 8 - bits));
    }
  }
  if (prefix.Addr().Is4()) {
    return conf::IPPrefix(conf::IPAddress::FromIPv4({bytes[0], bytes[1], bytes[2], bytes[3]}),
                          bits);
  }
  return conf::IPPrefix(conf::IPAddress::FromIPv6(bytes), bits);
}

Status FlushRoutes(platform::IpHelper& ip, uint64_t luid, uint16_t family) {
  auto table = ip.GetIpForwardTable2(family);
  if (!table.ok()) return std::move(table).error();
  Status last;
  for (const platform::RouteRow& row : *table) {
    // The table covers the whole system, so this test is what keeps other interfaces' routes from
    // being deleted.
    if (row.interface_luid != luid) continue;
    if (Status s = ip.DeleteIpForwardEntry2(row); !s.ok()) last = std::move(s);
  }
  return last;
}

Status SetRoutesForFamily(platform::IpHelper& ip, uint64_t luid, uint16_t family,
                          const std::vector<RouteData>& routes) {
  // A single route that could not be deleted is enough to stop here, before any new route is
  // created.
  ORVEL_RETURN_IF_ERROR(FlushRoutes(ip, luid, family));
  for (const RouteData& route : routes) {
    if (!sameFamily(route.destination.Addr(), family)) continue;
    // Fields not assigned below keep the values the initialization call gives them.
    platform::RouteRow row = ip.InitializeIpForwardEntry();
    row.interface_luid = luid;
    row.destination.prefix = ToSocketAddress(route.destination.Addr());
    row.destination.prefix_length = static_cast<uint8_t>(route.destination.Bits());
    row.next_hop = ToSocketAddress(route.next_hop);
    row.metric = route.metric;
    ORVEL_RETURN_IF_ERROR(ip.CreateIpForwardEntry2(row));
  }
  return Ok();
}

Status FlushIPAddresses(platform::IpHelper& ip, uint64_t luid, uint16_t family) {
  auto table = ip.GetUnicastIpAddressTable(family);
  if (!table.ok()) return std::move(table).error();
  for (const platform::UnicastAddressRow& row : *table) {
    // The result is dropped on purpose, so an address that cannot be removed does not keep
    // SetIPAddressesForFamily from adding the new ones.
    if (row.interface_luid == luid) (void)ip.DeleteUnicastIpAddressEntry(row);
  }
  return Ok();
}

Status SetIPAddressesForFamily(platform::IpHelper& ip, uint64_t luid, uint16_t family,
                               const std::vector<conf::IPPrefix>& addresses) {
  ORVEL_RETURN_IF_ERROR(FlushIPAddresses(ip, luid, family));
  for (const conf::IPPrefix& address : addresses) {
    // Callers may pass one mixed list and call once per family; entries of the other family are no
    // error.
    if (!sameFamily(address.Addr(), family)) continue;
    platform::UnicastAddressRow row = ip.InitializeUnicastIpAddressEntry();
    row.interface_luid = luid;
    row.address = ToSocketAddress(address.Addr());
    row.on_link_prefix_length = static_cast<uint8_t>(address.Bits());
    row.valid_lifetime = platform::kInfiniteLifetime;
    row.preferred_lifetime = platform::kInfiniteLifetime;
    row.dad_state = platform::kDadStatePreferred;
    ORVEL_RETURN_IF_ERROR(ip.CreateUnicastIpAddressEntry(row));
  }
  return Ok();
}

Status DeleteIPAddress(platform::IpHelper& ip, uint64_t luid, const conf::IPPrefix& address) {
  // The row serves only to identify the address, so lifetimes and state stay as initialized.
  platform::UnicastAddressRow row = ip.InitializeUnicastIpAddressEntry();
  row.interface_luid = luid;
  row.address = ToSocketAddress(address.Addr());
  row.on_link_prefix_length = static_cast<uint8_t>(address.Bits());
  return ip.DeleteUnicastIpAddressEntry(row);
}

Result<platform::IpInterfaceRow> GetIpInterface(platform::IpHelper& ip, uint64_t luid,
                                                uint16_t family) {
  // Only the LUID and the family select the row; the system's answer is a separate, complete row.
  platform::IpInterfaceRow key = ip.InitializeIpInterfaceEntry();
  key.interface_luid = luid;
  key.family = family;
  auto row = ip.GetIpInterfaceEntry(key);
  if (!row.ok()) return row;
  // Windows reports site prefix lengths it refuses to have written back.
  if (family == kAfInet && row->site_prefix_length > 32) row->site_prefix_length = 0;
  // An IPv6 length of 128 stays and 200 becomes 128, whereas an IPv4 length above 32, such as 64,
  // becomes 0.
  if (family == kAfInet6 && row->site_prefix_length > 128) row->site_prefix_length = 128;
  return row;
}

Status SetDNS(platform::IpHelper& ip, const DnsFallback& fallback, uint64_t luid, uint16_t family,
              const std::vector<conf::IPAddress>& servers,
              const std::vector<std::string>& domains) {
  constexpr uint32_t kErrorProtocolUnreachable = platform::kErrorProtocolUnreachable;
  // Refused before anything is looked up or written, since one call sets one family and an
  // unspecified family would leave the registry path undecided.
  if (family != kAfInet && family != kAfInet6) {
    return Error::FromWindows(kErrorProtocolUnreachable);
  }
  std::vector<std::string> server_texts;
  for (const conf::IPAddress& server : servers) {
    if (sameFamily(server, family)) server_texts.push_back(server.String());
  }
  const std::string name_server = join(server_texts);
  const std::string search_list = join(domains);

  auto guid = ip.ConvertInterfaceLuidToGuid(luid);
  if (!guid.ok()) return std::move(guid).error();
  platform::DnsInterfaceSettings settings;
  settings.version = 1;
  // The flags name the fields to apply. Both are always set, so an empty string replaces the old
  // value instead of leaving it alone.
  settings.flags = platform::kDnsSettingNameServer | platform::kDnsSettingSearchList;
  if (family == kAfInet6) settings.flags |= platform::kDnsSettingIpv6;
  settings.name_server = name_server;
  settings.search_list = search_list;
  Status set = ip.SetInterfaceDnsSettings(*guid, settings);
  // Only "procedure not found" leads to the registry; any other failure is the caller's to see, as
  // is this one when no registry was given.
  if (set.ok() || !HasWindowsCode(set.error(), platform::kErrorProcNotFound) ||
      fallback.registry == nullptr) {
    return set;
  }
  return setDnsInRegistry(fallback, *guid, family, name_server, search_list);
}

}  // namespace orvel::winipcfg
