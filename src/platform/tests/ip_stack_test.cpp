/*
 * Exercises the simulated interface, route and address tables from two sides: the rows a WireGuard
 * adapter brings and takes away through its driver, and the error codes given for missing,
 * repeated or malformed rows. Each test builds its own stack, so no rows carry over. Within a test
 * the order matters, because later expectations rest on rows that earlier calls added.
 */
#include "platform/sim/ip_stack.h"

#include <gtest/gtest.h>

#include "platform/sim/manual_clock.h"
#include "platform/sim/wireguard_driver.h"

namespace orvel::platform::sim {
namespace {

TEST(IpStack, DriverAdapterAppearsWithTheIpInterfacesTheTestAsksFor) {
  IpStack stack;
  ManualClock clock;
  WireGuardDriver driver(clock);
  // Attached before the adapter is created and with IPv6 alone in the list, so the checks below
  // find an IPv6 interface but no IPv4 one until AddIpInterface adds it.
  driver.AttachIpStack(stack, {kAfInet6});
  AdapterGuid guid;
  guid.bytes[0] = 0xab;
  auto handle = driver.CreateAdapter("tun", "WireGuard", guid);
  ASSERT_TRUE(handle.ok());
  const uint64_t luid = driver.GetAdapterLUID(*handle);

  auto row = stack.Interface(luid);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->alias, "tun");
  EXPECT_EQ(row->oper_status, kIfOperStatusDown);
  EXPECT_EQ(stack.ConvertInterfaceLuidToGuid(luid)->bytes, guid.bytes);
  EXPECT_TRUE(stack.IpInterface(luid, kAfInet6).has_value());
  EXPECT_FALSE(stack.IpInterface(luid, kAfInet).has_value());

  ASSERT_TRUE(stack.AddIpInterface(luid, kAfInet).ok());
  ASSERT_TRUE(driver.SetAdapterState(*handle, 1).ok());
  EXPECT_EQ(stack.Interface(luid)->oper_status, kIfOperStatusUp);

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
  EXPECT_EQ(FindWindowsCode(stack.CreateIpForwardEntry2(route).error()), kErrorObjectAlreadyExists);
  route.destination.prefix = Ipv4Address(10, 1, 0, 0);  // host bits beyond /8
  EXPECT_EQ(FindWindowsCode(stack.CreateIpForwardEntry2(route).error()), kErrorInvalidParameter);

  ASSERT_TRUE(stack.AddAddress(eth, Ipv4Address(192, 168, 0, 7), 24).ok());
  UnicastAddressRow address = stack.InitializeUnicastIpAddressEntry();
  address.interface_luid = tun;
  // The same address that eth already holds: the duplicate is refused even though this row names
  // another interface.
  address.address = Ipv4Address(192, 168, 0, 7);
  address.on_link_prefix_length = 24;
  EXPECT_EQ(FindWindowsCode(stack.CreateUnicastIpAddressEntry(address).error()),
            kErrorObjectAlreadyExists);

  // IPv4 rows come back with a site prefix length Windows will not take.
  IpInterfaceRow key = stack.InitializeIpInterfaceEntry();
  key.interface_luid = tun;
  key.family = kAfInet;
  auto ip = stack.GetIpInterfaceEntry(key);
  ASSERT_TRUE(ip.ok());
  EXPECT_EQ(FindWindowsCode(stack.SetIpInterfaceEntry(*ip).error()), kErrorInvalidParameter);
  // Clearing this one field is enough for the row just refused to be accepted, so code that reads
  // an IPv4 row and writes it back has to do this first.
  ip->site_prefix_length = 0;
  EXPECT_TRUE(stack.SetIpInterfaceEntry(*ip).ok());

  // The last argument counts the failures: two calls fail, then the third works again.
  stack.FailCall(IpHelperCall::kGetIfEntry2, kErrorNotFound, 2);
  EXPECT_FALSE(stack.GetIfEntry2(eth).ok());
  EXPECT_FALSE(stack.GetIfEntry2(eth).ok());
  EXPECT_TRUE(stack.GetIfEntry2(eth).ok());
}

}  // namespace
}  // namespace orvel::platform::sim
