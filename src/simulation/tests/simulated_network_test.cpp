// The simulated network holds each write of rows until the change
// notifications it caused have been delivered, so that runs that ask for it
// make the same calls in the same order every time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

#include "platform/net/sim/ip_stack.h"
#include "simulation/network_fixture.h"

namespace orvel::simulation {
namespace {

using namespace std::chrono_literals;
using platform::IpHelper;

platform::RouteRow route(IpHelper& ip, uint64_t luid) {
  platform::RouteRow row = ip.InitializeIpForwardEntry();
  row.interface_luid = luid;
  row.destination.prefix = platform::sim::Ipv4Address(10, 9, 0, 0);
  row.destination.prefix_length = 16;
  row.next_hop = platform::sim::Ipv4Address(0, 0, 0, 0);
  row.metric = 5;
  return row;
}

platform::UnicastAddressRow address(IpHelper& ip, uint64_t luid) {
  platform::UnicastAddressRow row = ip.InitializeUnicastIpAddressEntry();
  row.interface_luid = luid;
  row.address = platform::sim::Ipv4Address(10, 9, 0, 2);
  row.on_link_prefix_length = 16;
  return row;
}

struct rowWrite {
  const char* name;
  // Puts what the write needs in place, through the stack itself.
  std::function<void(SimNetwork&)> before;
  std::function<Status(IpHelper&, uint64_t luid)> write;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const rowWrite& w, std::ostream* os) { *os << w.name; }

class RowWrites : public ::testing::TestWithParam<rowWrite> {};

TEST_P(RowWrites, ReturnOnlyOnceTheirNotificationsAreDelivered) {
  SimNetwork net;
  IpHelper& ip = *net.env.ip_helper;
  if (GetParam().before) GetParam().before(net);
  // Lets the notifications of the setup drain before the callbacks are registered, so that what
  // `done` counts comes from the write under test.
  ASSERT_TRUE(net.stack.WaitForNotifications());
  net.machine.DeliverBeforeWritesReturn();
  // Slow callbacks: a write that returned without waiting finds them not
  // yet done.
  std::atomic<int> done{0};
  auto slow = [&](const void*, uint32_t) {
    std::this_thread::sleep_for(20ms);
    // Counted after the sleep, so a count above 0 means that a callback ran to its end, not merely
    // that it began.
    ++done;
  };
  // Both kinds are registered because the cases write routes, addresses and interfaces; the check
  // below asks for one finished callback of either kind.
  auto routes = net.stack.NotifyRouteChange2(platform::kAfUnspec, slow);
  auto interfaces = net.stack.NotifyIpInterfaceChange(platform::kAfUnspec, slow);
  ASSERT_TRUE(routes.ok() && interfaces.ok());

  ASSERT_TRUE(GetParam().write(ip, net.tunnel).ok());
  // Read with no wait of its own: had the write returned early, the callbacks would still be in
  // their 20 ms sleep and the count 0.
  EXPECT_GT(done.load(), 0);

  // `done` is declared after `net` and so destroyed before it; the callbacks hold it by reference
  // and must be gone by then.
  EXPECT_TRUE(net.stack.CancelMibChangeNotify2(*routes).ok());
  EXPECT_TRUE(net.stack.CancelMibChangeNotify2(*interfaces).ok());
}

INSTANTIATE_TEST_SUITE_P(
    EveryRowWrite, RowWrites,
    ::testing::Values(
        rowWrite{
            "CreateRoute",
            {},
            [](IpHelper& ip, uint64_t luid) { return ip.CreateIpForwardEntry2(route(ip, luid)); }},
        rowWrite{
            "DeleteRoute",
            [](SimNetwork& net) {
              ASSERT_TRUE(net.stack.AddRoute(route(net.stack, net.tunnel)).ok());
            },
            [](IpHelper& ip, uint64_t luid) { return ip.DeleteIpForwardEntry2(route(ip, luid)); }},
        rowWrite{"CreateAddress",
                 {},
                 [](IpHelper& ip, uint64_t luid) {
                   return ip.CreateUnicastIpAddressEntry(address(ip, luid));
                 }},
        rowWrite{"DeleteAddress",
                 [](SimNetwork& net) {
                   ASSERT_TRUE(
                       net.stack.AddAddress(net.tunnel, platform::sim::Ipv4Address(10, 9, 0, 2), 16)
                           .ok());
                 },
                 [](IpHelper& ip, uint64_t luid) {
                   return ip.DeleteUnicastIpAddressEntry(address(ip, luid));
                 }},
        rowWrite{"SetIpInterface",
                 {},
                 [](IpHelper& ip, uint64_t luid) {
                   platform::IpInterfaceRow key = ip.InitializeIpInterfaceEntry();
                   key.family = platform::kAfInet;
                   key.interface_luid = luid;
                   auto row = ip.GetIpInterfaceEntry(key);
                   // The lambda's return type is deduced, so the error has to be wrapped in the
                   // type the last return gives.
                   if (!row.ok()) return Status(row.error());
                   // As the tunnel writes an IPv4 row back.
                   row->site_prefix_length = 0;
                   row->nl_mtu = 1400;
                   return ip.SetIpInterfaceEntry(*row);
                 }}),
    [](const ::testing::TestParamInfo<rowWrite>& info) { return info.param.name; });

}  // namespace
}  // namespace orvel::simulation
