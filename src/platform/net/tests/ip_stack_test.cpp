/*
 * Exercises the simulated IP stack as code under test would meet it: interfaces are added, rows
 * are created and deleted through the IP Helper style calls, and the resulting tables are compared
 * as sorted text. An interface has no routes or addresses for a family until its IP interface is
 * added, so nearly every test begins with those two steps. The stack then derives rows of its own,
 * which the helpers mark as the system's. Further tests cover notifications, DNS settings, route
 * choice, the attached WireGuard driver, and refused or injected failures.
 */
#include "platform/net/sim/ip_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/libraries/sim/wireguard_driver.h"
#include "platform/time/sim/manual_clock.h"

namespace orvel::platform::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Any family other than IPv4 is written as IPv6, so a row whose family was never set appears as
// eight groups of zeros rather than as an empty text.
std::string addressText(const SocketAddress& a) {
  char text[64];
  if (a.family == kAfInet) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]);
    return text;
  }
  // Full groups, no compression: enough to tell rows apart.
  std::string out;
  // Two bytes make one group: fe and 80 give 0xfe80, printed as fe80, and 02 and 00 give 200, as
  // leading zeros are dropped. Expected texts must be written in this same form.
  for (size_t i = 0; i < 16; i += 2) {
    std::snprintf(text, sizeof text, "%s%x", i == 0 ? "" : ":", a.bytes[i] << 8 | a.bytes[i + 1]);
    out += text;
  }
  return out;
}

// "destination/length" of each route of the interface, "(system)" marking
// those the system made, sorted.
std::vector<std::string> routeTexts(const IpStack& stack, uint64_t luid, uint16_t family) {
  std::vector<std::string> out;
  for (const RouteRow& r : stack.Routes(luid, family)) {
    out.push_back(addressText(r.destination.prefix) + "/" +
                  std::to_string(r.destination.prefix_length) +
                  (MadeBySystem(r) ? " (system)" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The counterpart of routeTexts for unicast addresses, with the on-link prefix length after the
// slash.
std::vector<std::string> addressTexts(const IpStack& stack, uint64_t luid, uint16_t family) {
  std::vector<std::string> out;
  for (const UnicastAddressRow& a : stack.Addresses(luid, family)) {
    out.push_back(addressText(a.address) + "/" + std::to_string(a.on_link_prefix_length) +
                  (MadeBySystem(a) ? " (system)" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Starts from the stack's own initialised entry, as a caller of the Windows API would, and sets
// only what identifies the address. The same row serves for creating an address and for deleting
// it again.
UnicastAddressRow manualAddress(IpStack& stack, uint64_t luid, const SocketAddress& address,
                                uint8_t length) {
  UnicastAddressRow row = stack.InitializeUnicastIpAddressEntry();
  row.interface_luid = luid;
  row.address = address;
  row.on_link_prefix_length = length;
  return row;
}

RouteRow manualRoute(IpStack& stack, uint64_t luid, const SocketAddress& destination,
                     uint8_t length, uint32_t metric = 0) {
  RouteRow row = stack.InitializeIpForwardEntry();
  row.interface_luid = luid;
  row.destination.prefix = destination;
  row.destination.prefix_length = length;
  // Only the family of the next hop is set and its address is left as initialised. The family has
  // to agree with the destination, so it is taken from there.
  row.next_hop.family = destination.family;
  row.metric = metric;
  return row;
}

// A route table read and each of the interface's rows deleted, as a flush
// does; the failures counted.
int flush(IpStack& stack, uint64_t luid, uint16_t family) {
  int failures = 0;
  // The table is copied before anything is deleted, so the deletions do not disturb the loop. It
  // lists the rows of all interfaces, hence the LUID comparison, which also keeps the delete call
  // from being made for foreign rows.
  const std::vector<RouteRow> routes = stack.GetIpForwardTable2(family).value();
  for (const RouteRow& r : routes) {
    if (r.interface_luid == luid && !stack.DeleteIpForwardEntry2(r).ok()) ++failures;
  }
  // Addresses are read only after the routes are gone. Deleting an address would take its routes
  // with it, and the rows copied above would then no longer be found.
  const std::vector<UnicastAddressRow> addresses = stack.GetUnicastIpAddressTable(family).value();
  for (const UnicastAddressRow& a : addresses) {
    if (a.interface_luid == luid && !stack.DeleteUnicastIpAddressEntry(a).ok()) ++failures;
  }
  return failures;
}

TEST(IpStack, AnIpInterfaceComesWithTheRowsWindowsMakesForIt) {
  IpStack stack;
  // The last argument reappears below as the tail of the link-local address, fe80::200:0:0:1234,
  // which makes that address predictable.
  const uint64_t tun = stack.AddInterface("tun", 1420, kIfOperStatusUp, 0x1234);
  ASSERT_TRUE(stack.AddIpInterface(tun, kAfInet).ok());
  ASSERT_TRUE(stack.AddIpInterface(tun, kAfInet6).ok());

  EXPECT_THAT(routeTexts(stack, tun, kAfInet),
              ElementsAre("224.0.0.0/4 (system)", "255.255.255.255/32 (system)"));
  EXPECT_THAT(addressTexts(stack, tun, kAfInet), IsEmpty());
  // Unlike IPv4, IPv6 starts with an address of its own. It accounts for the /64 and /128 routes,
  // and the ff00::/8 route is for multicast.
  EXPECT_THAT(routeTexts(stack, tun, kAfInet6),
              ElementsAre("fe80:0:0:0:0:0:0:0/64 (system)", "fe80:0:0:0:200:0:0:1234/128 (system)",
                          "ff00:0:0:0:0:0:0:0/8 (system)"));
  EXPECT_THAT(addressTexts(stack, tun, kAfInet6),
              ElementsAre("fe80:0:0:0:200:0:0:1234/64 (system)"));

  // An address brings its host, subnet and broadcast routes; what was set
  // through the API is not the system's.
  ASSERT_TRUE(
      stack.CreateUnicastIpAddressEntry(manualAddress(stack, tun, Ipv4Address(10, 9, 8, 7), 20))
          .ok());
  ASSERT_TRUE(
      stack.CreateIpForwardEntry2(manualRoute(stack, tun, Ipv4Address(172, 16, 0, 0), 12)).ok());
  EXPECT_THAT(routeTexts(stack, tun, kAfInet),
              ElementsAre("10.9.0.0/20 (system)", "10.9.15.255/32 (system)", "10.9.8.7/32 (system)",
                          "172.16.0.0/12", "224.0.0.0/4 (system)", "255.255.255.255/32 (system)"));
  EXPECT_THAT(addressTexts(stack, tun, kAfInet), ElementsAre("10.9.8.7/20"));

  // The address takes its routes with it.
  ASSERT_TRUE(
      stack.DeleteUnicastIpAddressEntry(manualAddress(stack, tun, Ipv4Address(10, 9, 8, 7), 20))
          .ok());
  // The route set by hand stays, since it does not depend on the address.
  EXPECT_THAT(routeTexts(stack, tun, kAfInet),
              ElementsAre("172.16.0.0/12", "224.0.0.0/4 (system)", "255.255.255.255/32 (system)"));
}

TEST(IpStack, ASubnetRouteStaysWhileAnotherAddressNeedsIt) {
  IpStack stack;
  const uint64_t tun = stack.AddInterface("tun", 1420, kIfOperStatusUp);
  ASSERT_TRUE(stack.AddIpInterface(tun, kAfInet).ok());
  for (uint8_t host : {2, 3}) {
    ASSERT_TRUE(
        stack
            .CreateUnicastIpAddressEntry(manualAddress(stack, tun, Ipv4Address(10, 0, 0, host), 24))
            .ok());
  }
  ASSERT_TRUE(
      stack.DeleteUnicastIpAddressEntry(manualAddress(stack, tun, Ipv4Address(10, 0, 0, 2), 24))
          .ok());
  EXPECT_THAT(routeTexts(stack, tun, kAfInet),
              ElementsAre("10.0.0.0/24 (system)", "10.0.0.255/32 (system)", "10.0.0.3/32 (system)",
                          "224.0.0.0/4 (system)", "255.255.255.255/32 (system)"));
}

TEST(IpStack, FlushesMeetTheSystemsRowsAndRemoveThem) {
  IpStack stack;
  const uint64_t tun = stack.AddInterface("tun", 1420, kIfOperStatusUp);
  for (uint16_t family : {kAfInet, kAfInet6}) ASSERT_TRUE(stack.AddIpInterface(tun, family).ok());
  ASSERT_TRUE(
      stack.CreateUnicastIpAddressEntry(manualAddress(stack, tun, Ipv4Address(10, 0, 0, 2), 24))
          .ok());
  for (uint16_t family : {kAfInet, kAfInet6}) {
    SCOPED_TRACE(family);
    // The host and subnet routes of the addresses are gone with the route
    // flush, before the addresses; nothing fails.
    EXPECT_EQ(flush(stack, tun, family), 0);
    // Empty means that the multicast and broadcast routes were deleted too, so the stack lets
    // callers remove rows it made itself.
    EXPECT_THAT(stack.Routes(tun, family), IsEmpty());
    EXPECT_THAT(stack.Addresses(tun, family), IsEmpty());
  }
}

TEST(IpStack, RemovingAnIpInterfaceDropsThatFamilysRoutesAndAddressesOnly) {
  IpStack stack;
  const uint64_t tun = stack.AddInterface("tun", 1420, kIfOperStatusUp);
  for (uint16_t family : {kAfInet, kAfInet6}) ASSERT_TRUE(stack.AddIpInterface(tun, family).ok());
  // A /32 address brings only its host route, with no subnet or broadcast route, which keeps the
  // number of deletions below at four.
  ASSERT_TRUE(
      stack.CreateUnicastIpAddressEntry(manualAddress(stack, tun, Ipv4Address(10, 0, 0, 2), 32))
          .ok());
  ASSERT_TRUE(
      stack.CreateIpForwardEntry2(manualRoute(stack, tun, Ipv4Address(0, 0, 0, 0), 0)).ok());
  std::array<uint8_t, 16> ula{0xfd};
  ASSERT_TRUE(
      stack.CreateUnicastIpAddressEntry(manualAddress(stack, tun, Ipv6Address(ula), 64)).ok());
  // Taken before the removal, so the IPv6 side can be compared with itself without listing its
  // routes.
  const size_t v6_routes = stack.Routes(tun, kAfInet6).size();

  std::vector<uint32_t> deletions;
  std::mutex mutex;
  // The row may be null for a notification that is not about a route, so it is tested before use.
  // The mutex guards the vector, which the callback and the test body share.
  auto handle = stack.NotifyRouteChange2(kAfUnspec, [&](const RouteRow* row, uint32_t type) {
    std::lock_guard lock(mutex);
    if (row != nullptr && type == kNotificationDeleteRow) deletions.push_back(row->metric);
  });
  ASSERT_TRUE(handle.ok());
  stack.RemoveIpInterface(tun, kAfInet);
  // Removal and delivery of its notifications are separate steps. Counting without this wait could
  // find too few deletions.
  ASSERT_TRUE(stack.WaitForNotifications());
  EXPECT_THAT(stack.Routes(tun, kAfInet), IsEmpty());
  EXPECT_THAT(stack.Addresses(tun, kAfInet), IsEmpty());
  EXPECT_EQ(stack.Routes(tun, kAfInet6).size(), v6_routes);
  // The two are the link-local address the stack made and the one under fd00::/64 added above.
  EXPECT_EQ(stack.Addresses(tun, kAfInet6).size(), 2u);
  {
    std::lock_guard lock(mutex);
    // 0.0.0.0/0, 10.0.0.2/32, 224.0.0.0/4, 255.255.255.255/32.
    EXPECT_EQ(deletions.size(), 4u);
  }
  // The callback refers to local variables that are destroyed before the stack, so it is
  // unregistered here, after the lock on the mutex has been released.
  ASSERT_TRUE(stack.CancelMibChangeNotify2(*handle).ok());

  // Back again: only what the system makes.
  ASSERT_TRUE(stack.AddIpInterface(tun, kAfInet).ok());
  EXPECT_THAT(routeTexts(stack, tun, kAfInet),
              ElementsAre("224.0.0.0/4 (system)", "255.255.255.255/32 (system)"));
  EXPECT_THAT(addressTexts(stack, tun, kAfInet), IsEmpty());
}

TEST(IpStack, DnsSettingsOutliveTheInterfaceUnderItsGuid) {
  IpStack stack;
  InterfaceGuid guid;
  guid.bytes[0] = 0x5a;
  const uint64_t first = stack.AddInterface("tun", 1420, kIfOperStatusUp, 0, guid);
  DnsInterfaceSettings settings;
  settings.version = 1;
  // Without kDnsSettingIpv6 the settings apply to IPv4 alone, which is why the IPv6 query below
  // finds nothing.
  settings.flags = kDnsSettingNameServer | kDnsSettingSearchList;
  settings.name_server = "10.0.0.1,10.0.0.2";
  settings.search_list = "corp.example";
  ASSERT_TRUE(stack.SetInterfaceDnsSettings(guid, settings).ok());

  stack.RemoveInterface(first);
  // The LUID of the removed interface still leads to the settings, so the stack must remember
  // which GUID it belonged to.
  ASSERT_TRUE(stack.Dns(first, kAfInet).has_value());
  EXPECT_THAT(stack.Dns(first, kAfInet)->servers, ElementsAre("10.0.0.1", "10.0.0.2"));
  EXPECT_FALSE(stack.Dns(first, kAfInet6).has_value());
  // A new adapter with the same GUID finds them again.
  const uint64_t second = stack.AddInterface("tun", 1420, kIfOperStatusUp, 0, guid);
  // The new adapter has another LUID, so it can only have found the settings through the GUID.
  EXPECT_NE(second, first);
  EXPECT_THAT(stack.Dns(second, kAfInet)->search, ElementsAre("corp.example"));
  EXPECT_THAT(stack.Dns(guid, kAfInet)->servers, ElementsAre("10.0.0.1", "10.0.0.2"));
}

TEST(IpStack, BestRouteIsTheLongestPrefixThenTheLowestMetricSum) {
  IpStack stack;
  const uint64_t eth = stack.AddInterface("eth", 1500, kIfOperStatusUp);
  const uint64_t wifi = stack.AddInterface("wifi", 1500, kIfOperStatusUp);
  const uint64_t down = stack.AddInterface("down", 1500, kIfOperStatusDown);
  for (uint64_t luid : {eth, wifi, down}) ASSERT_TRUE(stack.AddIpInterface(luid, kAfInet).ok());
  stack.SetInterfaceMetric(eth, kAfInet, 25);
  stack.SetInterfaceMetric(wifi, kAfInet, 5);
  // With metric 0 here and on its routes, the down interface would win each comparison it took
  // part in. It loses below only because its state is looked at.
  stack.SetInterfaceMetric(down, kAfInet, 0);
  // Default routes: eth 10 + 25 = 35, wifi 40 + 5 = 45, down 0 + 0.
  ASSERT_TRUE(stack.AddRoute(manualRoute(stack, eth, Ipv4Address(0, 0, 0, 0), 0, 10)).ok());
  ASSERT_TRUE(stack.AddRoute(manualRoute(stack, wifi, Ipv4Address(0, 0, 0, 0), 0, 40)).ok());
  ASSERT_TRUE(stack.AddRoute(manualRoute(stack, down, Ipv4Address(0, 0, 0, 0), 0, 0)).ok());
  // A longer prefix on wifi wins over any metric; an even longer one on the
  // down interface never does.
  ASSERT_TRUE(stack.AddRoute(manualRoute(stack, wifi, Ipv4Address(10, 0, 0, 0), 8, 1000)).ok());
  ASSERT_TRUE(stack.AddRoute(manualRoute(stack, down, Ipv4Address(10, 1, 0, 0), 16, 0)).ok());
  // Equal sums: the first in the table.
  ASSERT_TRUE(stack.AddRoute(manualRoute(stack, wifi, Ipv4Address(192, 0, 2, 0), 24, 20)).ok());
  // The sums are 20 + 5 on wifi and 0 + 25 on eth, both 25. The wifi route was added first and is
  // expected to win, although its own metric is the higher one.
  ASSERT_TRUE(stack.AddRoute(manualRoute(stack, eth, Ipv4Address(192, 0, 2, 0), 24, 0)).ok());

  struct Case {
    SocketAddress destination;
    uint64_t luid;
    uint8_t length;
  };
  for (const Case& c :
       {Case{Ipv4Address(8, 8, 8, 8), eth, 0}, Case{Ipv4Address(10, 1, 2, 3), wifi, 8},
        Case{Ipv4Address(192, 0, 2, 9), wifi, 24}, Case{Ipv4Address(224, 0, 0, 251), wifi, 4}}) {
    SCOPED_TRACE(addressText(c.destination));
    auto best = stack.BestRoute(c.destination);
    ASSERT_TRUE(best.has_value());
    // Interface and prefix length together identify the chosen route among those set up above.
    EXPECT_EQ(best->interface_luid, c.luid);
    EXPECT_EQ(best->destination.prefix_length, c.length);
  }
  // No IPv6 route at all.
  EXPECT_FALSE(stack.BestRoute(Ipv6Address({0x20, 0x01})).has_value());
}

TEST(IpStack, DriverAdapterAppearsWithTheIpInterfacesTheTestAsksFor) {
  IpStack stack;
  ManualClock clock;
  WireGuardDriver driver(clock);
  // Must come before CreateAdapter for the adapter to appear in the stack. The list names the
  // families that get an IP interface at once, here IPv6 only.
  driver.AttachIpStack(stack, {kAfInet6});
  AdapterGuid guid;
  guid.bytes[0] = 0xab;
  auto handle = driver.CreateAdapter("tun", "WireGuard", guid);
  ASSERT_TRUE(handle.ok());
  const uint64_t luid = driver.GetAdapterLUID(*handle);

  auto row = stack.Interface(luid);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->alias, "tun");
  // A new adapter is known to the stack at once but stays down until its state is set.
  EXPECT_EQ(row->oper_status, kIfOperStatusDown);
  EXPECT_EQ(stack.ConvertInterfaceLuidToGuid(luid)->bytes, guid.bytes);
  EXPECT_TRUE(stack.IpInterface(luid, kAfInet6).has_value());
  EXPECT_FALSE(stack.IpInterface(luid, kAfInet).has_value());

  // The family left out above can be added later, directly on the stack, using the LUID the driver
  // handed out.
  ASSERT_TRUE(stack.AddIpInterface(luid, kAfInet).ok());
  ASSERT_TRUE(driver.SetAdapterState(*handle, 1).ok());
  EXPECT_EQ(stack.Interface(luid)->oper_status, kIfOperStatusUp);

  // Closing the handle removes the interface from the stack as well, so its LUID no longer finds a
  // row.
  driver.CloseAdapter(*handle);
  EXPECT_FALSE(stack.Interface(luid).has_value());
}

TEST(IpStack, RefusesWhatWindowsRefuses) {
  IpStack stack;
  const uint64_t eth = stack.AddPhysicalInterface("eth", 1500, 10, 0);
  const uint64_t tun = stack.AddInterface("tun", 1420, kIfOperStatusUp);

  RouteRow route = stack.InitializeIpForwardEntry();
  route.interface_luid = tun;
  route.destination.prefix = Ipv4Address(10, 0, 0, 0);
  route.destination.prefix_length = 8;
  route.next_hop.family = kAfInet;
  // No IPv4 interface yet.
  EXPECT_EQ(FindWindowsCode(stack.CreateIpForwardEntry2(route).error()), kErrorNotFound);
  ASSERT_TRUE(stack.AddIpInterface(tun, kAfInet).ok());
  ASSERT_TRUE(stack.CreateIpForwardEntry2(route).ok());
  // The very same row a second time; it is refused as a duplicate and does not overwrite the
  // first.
  EXPECT_EQ(FindWindowsCode(stack.CreateIpForwardEntry2(route).error()), kErrorObjectAlreadyExists);
  // Under /8 only the first octet belongs to the prefix, so the 1 in the second has to be zero.
  // The row is refused rather than masked to 10.0.0.0.
  route.destination.prefix = Ipv4Address(10, 1, 0, 0);  // host bits beyond /8
  EXPECT_EQ(FindWindowsCode(stack.CreateIpForwardEntry2(route).error()), kErrorInvalidParameter);

  ASSERT_TRUE(stack.AddAddress(eth, Ipv4Address(192, 168, 0, 7), 24).ok());
  UnicastAddressRow address = stack.InitializeUnicastIpAddressEntry();
  address.interface_luid = tun;
  address.address = Ipv4Address(192, 168, 0, 7);
  address.on_link_prefix_length = 24;
  // The address is already on the other interface, so uniqueness holds across the whole stack and
  // not per interface.
  EXPECT_EQ(FindWindowsCode(stack.CreateUnicastIpAddressEntry(address).error()),
            kErrorObjectAlreadyExists);

  // IPv4 rows come back with a site prefix length Windows will not take.
  IpInterfaceRow key = stack.InitializeIpInterfaceEntry();
  // LUID and family are the key by which the row is looked up; the call returns the filled row as
  // its result.
  key.interface_luid = tun;
  key.family = kAfInet;
  auto ip = stack.GetIpInterfaceEntry(key);
  ASSERT_TRUE(ip.ok());
  EXPECT_EQ(FindWindowsCode(stack.SetIpInterfaceEntry(*ip).error()), kErrorInvalidParameter);
  // A caller that reads a row, changes it and writes it back has to clear this field for IPv4, or
  // the write fails as it just did.
  ip->site_prefix_length = 0;
  EXPECT_TRUE(stack.SetIpInterfaceEntry(*ip).ok());

  CallFaults faults;
  stack.faults = &faults;
  // The fault is found by the name of the call. The next two calls fail with this code and the
  // third goes through, and the count of 3 below shows that failed calls are counted too.
  faults.FailNext("GetIfEntry2", 2, kErrorNotFound);
  EXPECT_FALSE(stack.GetIfEntry2(eth).ok());
  EXPECT_FALSE(stack.GetIfEntry2(eth).ok());
  EXPECT_TRUE(stack.GetIfEntry2(eth).ok());
  EXPECT_EQ(faults.Count("GetIfEntry2"), 3);
}

}  // namespace
}  // namespace orvel::platform::sim
