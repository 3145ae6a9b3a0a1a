/*
 * Checks a starting network in its two forms, as text and as a loaded IP stack. The text tests
 * write a network out, read it back and compare the values, or feed in bad text and compare the
 * whole error message. The loading tests put a network into a fresh stack and then question the
 * stack by the LUIDs that LoadStartingNetwork returns, which stand in the order of the network's
 * interfaces. That same result is handed on to ApplyNetworkChange, which can add to it. The
 * two-uplinks file and a network with its fields filled in serve both halves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/time/sim/manual_clock.h"
#include "simulation/default_network.h"
#include "simulation/network_changes.h"
#include "simulation/starting_network.h"
#include "simulation/starting_network_text.h"

namespace orvel::simulation {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

// For literals that parse: the result is dereferenced without a look at its error, so text meant
// to fail goes through ReadStartingNetwork instead.
conf::IPPrefix prefix(const char* text) { return *conf::IPPrefix::Parse(text); }
conf::IPAddress address(const char* text) { return *conf::IPAddress::Parse(text); }

// Uses EXPECT because GoogleTest's ASSERT macros cannot stand in a function that returns a value.
// A file that cannot be read marks the test failed and yields an empty network.
StartingNetwork twoUplinks() {
  auto network = ReadStartingNetworkFile(ORVEL_NETWORKS_DIR "/two-uplinks.network");
  EXPECT_TRUE(network.ok()) << network.error().Message();
  return network.ok() ? *network : StartingNetwork{};
}

// Every field set, with values no default has.
StartingNetwork everyField() {
  NetworkInterface wired;
  // Quotes, a backslash and the # that starts a comment elsewhere in the text: the alias survives
  // the round trip only if writer and reader agree on how to protect them.
  wired.alias = "Ethernet \"2\" \\ office #1";
  wired.type = 243;
  // The top 16 bits repeat the interface type: 243 is 0x00f3.
  wired.luid = 0x00f3000005000000;
  platform::InterfaceGuid guid;
  // Byte i has i as its high hex digit and 15 - i as its low one: 0x0f, 0x1e and so on to 0xf0.
  // All sixteen differ, so a swapped pair shows.
  for (uint8_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<uint8_t>(0x10 * i + 15 - i);
  wired.guid = guid;
  wired.oper_status = 7;
  wired.mtu = 9000;
  // Positional: metric, automatic metric, MTU, router discovery, DAD transmits, then the two
  // address configuration flags. The loading test below expects these same values on the stack, so
  // change both together.
  wired.ipv4 = IpInterfaceSettings{5, false, 8900, 0, 0, true, true};
  wired.ipv6 = IpInterfaceSettings{};
  wired.ipv6->dad_transmits = 2;
  wired.addresses = {prefix("10.1.2.3/8"), prefix("fe80::1234/64")};
  // 4294967295 is the largest unsigned 32-bit number, the upper edge of what a metric must carry
  // through the text.
  wired.routes = {{prefix("0.0.0.0/0"), address("10.0.0.1"), 4294967295u},
                  {prefix("2001:db8::/32"), address("fe80::1"), 7}};
  // Gets no LUID, GUID or IP settings, so that the round trip also shows that what is left out
  // stays left out.
  NetworkInterface bare;
  bare.alias = "Bluetooth Network Connection";
  bare.type = kIfTypeWifi;
  bare.oper_status = platform::sim::kIfOperStatusDown;
  StartingNetwork network;
  network.interfaces = {wired, bare};
  network.other_filters = {{"FWPM_LAYER_ALE_AUTH_CONNECT_V4", 12},
                           {"{C38D57D1-05A7-4C33-904F-7FBCEEE60E82}", 1}};
  return network;
}

TEST(StartingNetworkText, ReadingWhatWasWrittenGivesTheSameNetwork) {
  struct roundTrip {
    const char* name;
    StartingNetwork network;
  };
  const std::vector<roundTrip> cases = {
      {"no interfaces", StartingNetwork{}},
      {"every field", everyField()},
      {"the built-in machine", DefaultStartingNetwork()},
      {"two uplinks", twoUplinks()},
  };
  for (const roundTrip& c : cases) {
    const std::string text = WriteStartingNetwork(c.network);
    auto read = ReadStartingNetwork(text);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().Message() << "\n" << text;
    // Compared with == inside EXPECT_TRUE so that a failure prints both networks as text, which is
    // easier to compare than GoogleTest's dump of the structs.
    EXPECT_TRUE(*read == c.network) << c.name << ":\n"
                                    << text << "read back as:\n"
                                    << WriteStartingNetwork(*read);
  }
}

TEST(StartingNetworkText, TheBuiltInMachineIsTheMadeUpOne) {
  const StartingNetwork network = DefaultStartingNetwork();
  ASSERT_EQ(network.interfaces.size(), 2u);
  const NetworkInterface& ethernet = network.interfaces[0];
  EXPECT_EQ(ethernet.alias, "Ethernet");
  EXPECT_EQ(ethernet.mtu, 1500u);
  ASSERT_TRUE(ethernet.ipv4 && ethernet.ipv6);
  EXPECT_EQ(ethernet.ipv4->metric, 25u);
  EXPECT_EQ(ethernet.routes.size(), 2u);
  const NetworkInterface& wifi = network.interfaces[1];
  EXPECT_EQ(wifi.alias, "Wi-Fi");
  EXPECT_EQ(wifi.type, kIfTypeWifi);
  EXPECT_EQ(wifi.mtu, 1280u);
  ASSERT_TRUE(wifi.ipv6);
  EXPECT_EQ(wifi.ipv6->metric, 35u);
  EXPECT_TRUE(wifi.routes.empty());
}

TEST(StartingNetworkText, MalformedLinesAreNamedWithTheirNumber) {
  struct malformed {
    std::string text;
    std::string error;
  };
  const std::vector<malformed> cases = {
      {"mtu 1500\n", "line 1: \"mtu\" before the first interface"},
      {"# a machine\n\ninterface \"A\"\n  speed 10\n", "line 4: unknown keyword \"speed\""},
      {"interface \"A\"\n  mtu 15x0\n", "line 2: mtu: not a valid value: \"15x0\""},
      {"interface \"A\"\n  mtu 4294967296\n", "line 2: mtu: not a valid value: \"4294967296\""},
      {"interface \"A\n", "line 1: interface: expected an alias, as in interface \"Ethernet\""},
      {"interface \"A\"\ninterface \"A\"\n", "line 2: interface \"A\" given twice"},
      {"interface A\n  ipv4 metric 1 metric 2\n", "line 2: ipv4: metric given twice"},
      {"interface A\n  ipv4 metric\n", "line 2: ipv4: expected KEY VALUE pairs"},
      {"interface A\n  ipv6 automatic-metric maybe\n",
       "line 2: ipv6: automatic-metric: not a valid value: \"maybe\""},
      {"interface A\n  ipv4\n  ipv4\n", "line 3: ipv4: given twice for this interface"},
      {"interface A\n  ipv4 speed 1\n", "line 2: ipv4: unknown key \"speed\""},
      {"interface A\n  ipv4\n  address 10.0.0.300/8\n",
       "line 3: address: expected \"address ADDRESS/LENGTH\""},
      {"interface A\n  ipv4\n  route 0.0.0.0/0 via 10.0.0.1\n",
       "line 3: route: expected \"route PREFIX via ADDRESS metric N\""},
      {"interface A\n  ipv6\n  route ::/0 via 10.0.0.1 metric 0\n",
       "line 3: route ::/0: the next hop 10.0.0.1 is of the other family"},
      // The family's line may follow the row, but must be there.
      {"interface A\n  address fd00::1/64\n  ipv4\ninterface B\n",
       "line 2: address fd00::1/64: interface \"A\" has no ipv6 line"},
      {"interface A\n  luid 12\n", "line 2: luid: expected 0x and hexadecimal digits: \"12\""},
      {"interface A\n  guid {0000-1}\n",
       "line 2: guid: expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: \"{0000-1}\""},
      {"interface A\nother-filters FWPM_LAYER_INBOUND_IPPACKET_V4 1\n",
       "line 2: other-filters belongs before the first interface"},
      {"other-filters L 1\nother-filters L 2\n", "line 2: other-filters: layer L given twice"},
  };
  for (const malformed& c : cases) {
    auto read = ReadStartingNetwork(c.text);
    // Has to stop the test on failure, since the next line reads an error that a successful result
    // does not have.
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().Message(), c.error) << c.text;
  }
}

TEST(StartingNetwork, LoadingMakesWhatTheValueSays) {
  platform::sim::IpStack stack;
  auto loaded = LoadStartingNetwork(stack, twoUplinks());
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  ASSERT_EQ(loaded->interfaces.size(), 2u);
  const uint64_t ethernet = loaded->interfaces[0], wifi = loaded->interfaces[1];
  // Numbered per type, as Windows numbers them.
  EXPECT_EQ(ethernet, LuidOfType(kIfTypeEthernet, 1));
  EXPECT_EQ(wifi, LuidOfType(kIfTypeWifi, 1));
  EXPECT_EQ(stack.Interface(wifi)->alias, "Wi-Fi");
  EXPECT_EQ(stack.Interface(wifi)->mtu, 1400u);
  EXPECT_EQ(stack.IpInterface(wifi, kAfInet6)->metric, 10u);
  EXPECT_EQ(stack.IpInterface(ethernet, kAfInet)->metric, 25u);
  // Out to the Internet by Wi-Fi (0 + 10 beats 20 + 25), the office LAN by
  // cable.
  const auto internet = stack.BestRoute(platform::sim::Ipv4Address(1, 1, 1, 1));
  ASSERT_TRUE(internet);
  EXPECT_EQ(internet->interface_luid, wifi);
  // Even with a route metric of 0 the cable would come to 25 against 10 for Wi-Fi, so it can win
  // here only because its prefix matches more of the address.
  const auto lan = stack.BestRoute(platform::sim::Ipv4Address(192, 168, 1, 50));
  ASSERT_TRUE(lan);
  EXPECT_EQ(lan->interface_luid, ethernet);
}

TEST(StartingNetwork, LoadingSetsEveryIpInterfaceFieldAndKeepsTheGivenIdentity) {
  platform::sim::IpStack stack;
  platform::sim::CallFaults faults;
  // Attached before loading, so that the empty call list checked at the end covers the whole load.
  stack.faults = &faults;
  StartingNetwork network = everyField();
  network.interfaces[0].oper_status = platform::kIfOperStatusUp;
  auto loaded = LoadStartingNetwork(stack, network);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  const uint64_t luid = loaded->interfaces[0];
  EXPECT_EQ(luid, 0x00f3000005000000u);
  EXPECT_EQ(stack.GuidOf(luid), network.interfaces[0].guid);
  const auto v4 = stack.IpInterface(luid, kAfInet);
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->metric, 5u);
  EXPECT_FALSE(v4->use_automatic_metric);
  EXPECT_EQ(v4->nl_mtu, 8900u);
  EXPECT_EQ(v4->router_discovery_behavior, 0u);
  EXPECT_EQ(v4->dad_transmits, 0u);
  EXPECT_TRUE(v4->managed_address_configuration_supported);
  EXPECT_TRUE(v4->other_stateful_configuration_supported);
  EXPECT_EQ(stack.IpInterface(luid, kAfInet6)->dad_transmits, 2u);
  // Without its family's line an interface has no IP interface of it.
  EXPECT_FALSE(stack.IpInterface(loaded->interfaces[1], kAfInet));
  // The machine was there before the program: none of it is its calls.
  EXPECT_TRUE(faults.Calls().empty());
}

TEST(StartingNetwork, ARowTheStackRefusesIsNamed) {
  // The text is well formed, so reading it succeeds; the refusal comes only when the row, whose
  // address has bits set beyond its /8, reaches the stack.
  auto network = ReadStartingNetwork(
      "interface \"Ethernet\"\n  ipv4\n  route 10.0.0.1/8 via 0.0.0.0 metric 0\n");
  ASSERT_TRUE(network.ok());
  platform::sim::IpStack stack;
  auto loaded = LoadStartingNetwork(stack, *network);
  ASSERT_FALSE(loaded.ok());
  // rfind with position 0 matches at the start only. The stack's own reason follows the last colon
  // and is left open here.
  EXPECT_EQ(loaded.error().Message().rfind("interface \"Ethernet\": route 10.0.0.1/8: ", 0), 0u)
      << loaded.error().Message();
}

TEST(StartingNetwork, NetworkChangesFindTheInterfacesByAlias) {
  platform::sim::IpStack stack;
  auto loaded = LoadStartingNetwork(stack, twoUplinks());
  ASSERT_TRUE(loaded.ok());
  const uint64_t ethernet = loaded->interfaces[0], wifi = loaded->interfaces[1];
  EXPECT_EQ(ApplyNetworkChange(stack, *loaded, "move-default-routes Wi-Fi Ethernet", {}), "ok");
  EXPECT_EQ(stack.BestRoute(platform::sim::Ipv4Address(1, 1, 1, 1))->interface_luid, ethernet);
  EXPECT_EQ(ApplyNetworkChange(stack, *loaded, "mtu Wi-Fi 1300", {}), "ok");
  EXPECT_EQ(stack.Interface(wifi)->mtu, 1300u);
  EXPECT_EQ(ApplyNetworkChange(stack, *loaded, "mtu Bluetooth 1300", {}), "no interface Bluetooth");
  // This change makes an interface of its own and appends it to `loaded`, so the list grows from
  // two to three and later changes can find it.
  EXPECT_EQ(ApplyNetworkChange(stack, *loaded, "stale-address 10.9.0.2/32", {}), "ok");
  ASSERT_EQ(loaded->interfaces.size(), 3u);
  EXPECT_EQ(stack.Interface(loaded->interfaces[2])->alias, "Old tunnel");
}

}  // namespace
}  // namespace orvel::simulation
