// The network a simulated machine starts with, as plain values: its
// interfaces, each with what the tunnel's code reads of it (alias, GUID,
// type, operational state, MTU, per family the IP interface's settings),
// its addresses and routes, and how many filtering objects other software
// has in each layer. The same value describes the made-up machine of the
// tests and Wine runs (examples/networks/home.network) and a snapshot of a
// real machine, so one text form (starting_network_text.h) carries both
// and one function puts either on the simulated IP stack.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "conf/ip.h"
#include "platform/net/ip_helper.h"
#include "platform/net/sim/ip_stack.h"

namespace orvel::simulation {

// IF_TYPE_ETHERNET_CSMACD, IF_TYPE_IEEE80211.
inline constexpr uint32_t kIfTypeEthernet = 6;
inline constexpr uint32_t kIfTypeWifi = 71;

// One family's IP interface (MIB_IPINTERFACE_ROW): the fields the tunnel's
// code reads and writes. A field left empty keeps what the system gives a
// new IP interface.
struct IpInterfaceSettings {
  std::optional<uint32_t> metric;
  std::optional<bool> automatic_metric;
  std::optional<uint32_t> mtu;  // NlMtu
  std::optional<uint32_t> router_discovery;
  std::optional<uint32_t> dad_transmits;
  std::optional<bool> managed_address_configuration;
  std::optional<bool> other_stateful_configuration;
  friend bool operator==(const IpInterfaceSettings&, const IpInterfaceSettings&) = default;
};

struct NetworkRoute {
  conf::IPPrefix destination;
  conf::IPAddress next_hop;
  uint32_t metric = 0;
  friend bool operator==(const NetworkRoute&, const NetworkRoute&) = default;
};

struct NetworkInterface {
  std::string alias;
  uint32_t type = kIfTypeEthernet;
  // Empty: made from the type when loaded (the GUID from the LUID).
  std::optional<uint64_t> luid;
  std::optional<platform::InterfaceGuid> guid;
  uint32_t oper_status = platform::kIfOperStatusUp;
  uint32_t mtu = 1500;
  // Empty: the interface has no IP interface of that family.
  std::optional<IpInterfaceSettings> ipv4;
  std::optional<IpInterfaceSettings> ipv6;
  // Set by an administrator or another program (the system's own, such as
  // an IPv6 link-local address, come with the IP interface).
  std::vector<conf::IPPrefix> addresses;
  std::vector<NetworkRoute> routes;
  friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

struct StartingNetwork {
  std::vector<NetworkInterface> interfaces;
  // Filters of other software, counted by layer (its name, or its key in
  // braces). The simulation leaves them out; tools report them as not
  // judged.
  std::map<std::string, uint32_t> other_filters;
  friend bool operator==(const StartingNetwork&, const StartingNetwork&) = default;
};

// The interfaces a loaded network made, with the ones network changes add
// later (see network_changes.h).
struct LoadedNetwork {
  // LUIDs in the order they were made.
  std::vector<uint64_t> interfaces;
};

// Makes `network` on `stack`, interface by interface in order: the
// interface, its IP interfaces and their settings, its addresses, then its
// routes (a route the system already made for an address keeps its place
// and takes the metric given). Nothing of it is recorded as the program's
// calls. An error names the interface and the row the stack refused.
Result<LoadedNetwork> LoadStartingNetwork(platform::sim::IpStack& stack,
                                          const StartingNetwork& network);

// The LUID an interface without one gets: its type in the top 16 bits and,
// as Windows numbers interfaces per type, `ordinal` (1 for the first of its
// type) above the lowest 24.
uint64_t LuidOfType(uint32_t type, uint32_t ordinal);

}  // namespace orvel::simulation
