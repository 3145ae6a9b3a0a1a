// The IP Helper adapter under Wine: the conversions to and from the Windows
// rows, the read calls Wine implements against its loopback interface, and
// the registry half of the DNS settings for older systems. Write calls are
// not made: Wine lacks several of them, and calling one ends the process.
#include <gtest/gtest.h>

#include "platform/ip_helper.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/win32/ip_helper_rows.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::platform::win32 {
namespace {

// Fills a route row with distinct values, converts it to the Windows row and back, and compares.
TEST(IpHelperRows, RouteRowsSurviveTheRoundTrip) {
  RouteRow row;
  row.interface_luid = 0x0006000001000000;
  row.interface_index = 7;
  row.destination.prefix.family = kAfInet6;
  // The address is fd00::, which with the length below makes the prefix fd00::/8.
  row.destination.prefix.bytes = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  row.destination.prefix_length = 8;
  row.next_hop.family = kAfInet6;
  row.next_hop.scope_id = 3;
  row.site_prefix_length = 9;
  row.valid_lifetime = kInfiniteLifetime;
  row.preferred_lifetime = 1234;
  row.metric = 5;
  row.protocol = 3;
  row.loopback = true;
  row.immortal = true;
  row.origin = 1;
  MIB_IPFORWARD_ROW2 w{};
  ToWindows(row, &w);
  // Looking at the Windows row itself matters: two conversions with the same mistake would cancel
  // out in a round trip.
  EXPECT_EQ(w.DestinationPrefix.Prefix.si_family, AF_INET6);
  EXPECT_EQ(w.DestinationPrefix.Prefix.Ipv6.sin6_addr.s6_addr[0], 0xfd);
  // The zone must reach the Windows address although the next hop's bytes were never set.
  EXPECT_EQ(w.NextHop.Ipv6.sin6_scope_id, 3u);
  const RouteRow back = FromWindows(w);
  EXPECT_EQ(back.destination, row.destination);
  EXPECT_EQ(back.next_hop, row.next_hop);
  EXPECT_EQ(back.interface_luid, row.interface_luid);
  EXPECT_EQ(back.metric, 5u);
  EXPECT_EQ(back.preferred_lifetime, 1234u);
  // The publish flag was left unset, so a conversion that mixed up neighbouring flags would show
  // here.
  EXPECT_TRUE(back.loopback && back.immortal && !back.publish);
}

TEST(IpHelperRows, InterfaceAndAddressRowsSurviveTheRoundTrip) {
  IpInterfaceRow row;
  row.family = kAfInet;
  row.interface_luid = 42;
  row.weak_host_send = true;
  row.router_discovery_behavior = 2;
  row.dad_transmits = 3;
  // Using the last element shows that the whole array is copied and not just its start.
  row.zone_indices[15] = 99;
  row.site_prefix_length = 64;
  row.metric = 25;
  row.nl_mtu = 1420;
  // Two separate bits are set, so a flag that is lost or lands in the wrong place changes the
  // value.
  row.transmit_offload = 0x5;
  row.disable_default_routes = true;
  MIB_IPINTERFACE_ROW w{};
  ToWindows(row, &w);
  EXPECT_EQ(w.NlMtu, 1420u);
  EXPECT_EQ(w.ZoneIndices[15], 99u);
  const IpInterfaceRow back = FromWindows(w);
  EXPECT_EQ(back.zone_indices, row.zone_indices);
  EXPECT_EQ(back.transmit_offload, 0x5);
  // Two flags that were set and one that was not, to catch a flag copied from the wrong field.
  EXPECT_TRUE(back.weak_host_send && back.disable_default_routes && !back.forwarding_enabled);
  EXPECT_EQ(back.router_discovery_behavior, 2u);

  UnicastAddressRow address;
  address.address.family = kAfInet;
  address.address.bytes = {10, 64, 0, 2};
  address.interface_luid = 42;
  address.on_link_prefix_length = 32;
  address.dad_state = kDadStatePreferred;
  address.valid_lifetime = kInfiniteLifetime;
  MIB_UNICASTIPADDRESS_ROW wa{};
  ToWindows(address, &wa);
  // The address is kept in network order, so the first byte in memory must be the 10 of 10.64.0.2.
  EXPECT_EQ(wa.Address.Ipv4.sin_addr.S_un.S_un_b.s_b1, 10);
  const UnicastAddressRow back_address = FromWindows(wa);
  EXPECT_EQ(back_address.address, address.address);
  EXPECT_EQ(back_address.on_link_prefix_length, 32);
  EXPECT_EQ(back_address.dad_state, kDadStatePreferred);
}

// Finds the loopback interface by its address, then asks the other read calls about the same LUID,
// so their answers have to agree with each other.
TEST(IpHelperWine, ReadCallsSeeTheLoopbackInterface) {
  IpHelper& ip = SystemIpHelper();
  auto routes = ip.GetIpForwardTable2(kAfInet);
  ASSERT_TRUE(routes.ok()) << routes.error().Message();
  // An unspecified family asks for IPv4 and IPv6 together, which is why the loop below tests the
  // family of each row.
  auto addresses = ip.GetUnicastIpAddressTable(kAfUnspec);
  ASSERT_TRUE(addresses.ok()) << addresses.error().Message();
  // Zero stands for not found, and the assertion after the loop stops the test before a useless
  // LUID is passed on.
  uint64_t loopback = 0;
  for (const UnicastAddressRow& a : *addresses) {
    if (a.address.family == kAfInet && a.address.bytes[0] == 127) loopback = a.interface_luid;
  }
  ASSERT_NE(loopback, 0u);

  auto adapters = ip.GetAdaptersAddresses(kAfUnspec, 0);
  ASSERT_TRUE(adapters.ok()) << adapters.error().Message();
  bool found = false;
  for (const AdapterAddresses& a : *adapters) {
    if (a.luid != loopback) continue;
    found = true;
    EXPECT_TRUE(a.has_friendly_name);
    bool has_127 = false;
    for (const AdapterUnicastAddress& u : a.unicast) {
      // The address is handed over as raw bytes, so the separate length has to match what is
      // there.
      ASSERT_EQ(u.sockaddr.size(), static_cast<size_t>(u.length));
      // An IPv4 socket address takes 16 bytes: the family in the first two, low byte first, then
      // two of port, then the address from offset 4. Checking the length first keeps the reads
      // within the bytes.
      if (u.length >= 16 && u.sockaddr[0] == AF_INET && u.sockaddr[4] == 127) has_127 = true;
    }
    EXPECT_TRUE(has_127);
  }
  // Without this, an adapter list that lacks the loopback LUID would skip every check in the loop
  // and pass.
  EXPECT_TRUE(found);

  auto row = ip.GetIfEntry2(loopback);
  ASSERT_TRUE(row.ok()) << row.error().Message();
  EXPECT_EQ(row->interface_luid, loopback);
  EXPECT_GT(row->mtu, 0u);
  EXPECT_TRUE(ip.ConvertInterfaceLuidToGuid(loopback).ok());
  // The test counts on no interface having this LUID.
  auto unknown = ip.ConvertInterfaceLuidToGuid(0x00ff00000f000000);
  ASSERT_FALSE(unknown.ok());
  // The error must carry a Windows code, since callers such as SetDNS decide by it.
  EXPECT_TRUE(unknown.error().WindowsCode().has_value());
}

// An IP Helper whose system has no SetInterfaceDnsSettings.
class OldSystem final : public IpHelper {
 public:
  // Everything SetDNS does not call reports "not supported", which keeps the test to the DNS path.
  Result<std::vector<RouteRow>> GetIpForwardTable2(uint16_t) override { return fail(); }
  // The initializers return a plain row and not a result, so they have no way to fail and give an
  // empty one.
  RouteRow InitializeIpForwardEntry() override { return {}; }
  Status CreateIpForwardEntry2(const RouteRow&) override { return fail(); }
  Status DeleteIpForwardEntry2(const RouteRow&) override { return fail(); }
  Result<std::vector<UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t) override {
    return fail();
  }
  UnicastAddressRow InitializeUnicastIpAddressEntry() override { return {}; }
  Status CreateUnicastIpAddressEntry(const UnicastAddressRow&) override { return fail(); }
  Status DeleteUnicastIpAddressEntry(const UnicastAddressRow&) override { return fail(); }
  IpInterfaceRow InitializeIpInterfaceEntry() override { return {}; }
  Result<IpInterfaceRow> GetIpInterfaceEntry(const IpInterfaceRow&) override { return fail(); }
  Status SetIpInterfaceEntry(const IpInterfaceRow&) override { return fail(); }
  Result<InterfaceRow> GetIfEntry2(uint64_t) override { return fail(); }
  Result<std::vector<AdapterAddresses>> GetAdaptersAddresses(uint16_t, uint32_t) override {
    return fail();
  }
  Result<InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t) override {
    InterfaceGuid g;
    // Byte i becomes 0xa0 + i, from a0 up to af; sixteen different bytes make a wrong order
    // visible in the GUID text.
    for (uint8_t i = 0; i < 16; ++i) g.bytes[i] = static_cast<uint8_t>(0xa0 + i);
    return g;
  }
  // Answers as a system without the function does, which is the condition SetDNS checks before
  // using the registry.
  Status SetInterfaceDnsSettings(const InterfaceGuid&, const DnsInterfaceSettings&) override {
    return Error::FromWindows(ERROR_PROC_NOT_FOUND);
  }
  Result<NotificationHandle> NotifyIpInterfaceChange(uint16_t, IpInterfaceChangeCallback) override {
    return fail();
  }
  Result<NotificationHandle> NotifyRouteChange2(uint16_t, RouteChangeCallback) override {
    return fail();
  }
  Status CancelMibChangeNotify2(NotificationHandle) override { return fail(); }

 private:
  static Error fail() { return Error::FromWindows(ERROR_NOT_SUPPORTED); }
};

// Covers the registry path from end to end: create the key, let SetDNS fill it, read the values
// back, and then try the family that has no key.
TEST(IpHelperWine, DnsOnOldSystemsGoesToTheInterfaceRegistryKey) {
  OldSystem old;
  const InterfaceGuid guid = *old.ConvertInterfaceLuidToGuid(0);
  AdapterGuid as_adapter;
  as_adapter.bytes = guid.bytes;
  // Must match the path setDnsInRegistry builds, or the values would be looked for under another
  // key.
  const std::wstring key =
      L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + [&] {
        const std::string g = tunnel::GuidString(as_adapter);
        return std::wstring(g.begin(), g.end());
      }();
  HKEY created = nullptr;
  // Without this step SetDNS would fail, as it only opens an existing key.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(created);

  // Both members are set: without a registry SetDNS would hand back the "not found" error, and
  // without services it would store the values but notify nobody.
  const winipcfg::DnsFallback fallback{&SystemRegistry(), &SystemServiceControl()};
  Status s =
      winipcfg::SetDNS(old, fallback, 1, kAfInet,
                       {*conf::IPAddress::Parse("10.64.0.1"), *conf::IPAddress::Parse("fd00::1"),
                        *conf::IPAddress::Parse("10.64.0.2")},
                       {"corp.example", "lab.example"});
  ASSERT_TRUE(s.ok()) << s.error().Message();

  // Reads a value back as any type and checks the type separately, so a wrongly typed value is
  // reported as such.
  auto read = [&](const wchar_t* name) {
    wchar_t buffer[256] = {};
    // Counted in bytes, as the registry call expects, and reset for each read because the call
    // overwrites it.
    DWORD size = sizeof buffer;
    DWORD type = 0;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY, &type, buffer, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(buffer);
  };
  // fd00::1 was passed between these two and must be gone, with no empty place left in the list.
  EXPECT_EQ(read(L"NameServer"), L"10.64.0.1,10.64.0.2");
  EXPECT_EQ(read(L"SearchList"), L"corp.example,lab.example");
  // Done before the IPv6 part, which does not need the key, so nothing stays behind in the
  // registry.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());

  // The IPv6 key does not exist.
  Status missing = winipcfg::SetDNS(old, fallback, 1, kAfInet6, {}, {});
  ASSERT_FALSE(missing.ok());
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the system's own wording free.
  EXPECT_EQ(missing.error().Message().rfind("opening interface registry key: ", 0), 0u);
}

}  // namespace
}  // namespace orvel::platform::win32
