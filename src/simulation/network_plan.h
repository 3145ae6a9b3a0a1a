// What the tunnel would put on the system's network for a configuration,
// family by family, worked out by running the real interface configuration
// on a fresh simulated machine, or on one started with a given network
// (then with the MTU monitor's first setting too). `tunnelconf network`
// prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "conf/config.h"
#include "simulation/simulated_network.h"
#include "simulation/starting_network.h"

namespace orvel::simulation {

struct FamilyPlan {
  std::vector<TunnelRoute> routes;
  std::vector<std::string> addresses;
  // Empty when left as Windows has them (automatic metric, the MTU monitor).
  std::optional<uint32_t> metric;
  bool use_automatic_metric = true;
  std::optional<uint32_t> mtu;
  // Whether the MTU monitor follows the default route's MTU here: only when
  // the configuration sets no MTU at all.
  bool mtu_follows_default_route = false;
  // With a starting network: the alias of the interface whose MTU the
  // monitor follows (empty when the network has no default route).
  std::string default_interface;
  uint32_t router_discovery = 0;
  uint32_t dad_transmits = 0;
  std::vector<std::string> dns_servers;
  std::vector<std::string> dns_search;
};

struct NetworkPlan {
  FamilyPlan v4;
  FamilyPlan v6;
};

// Without `network`, on a machine that has only the tunnel's interface.
Result<NetworkPlan> DescribeNetworkPlan(const conf::Config& config,
                                        const StartingNetwork* network = nullptr);

// For people: one block per family.
std::string NetworkPlanText(const NetworkPlan& plan);
// One object with "v4" and "v6" members.
std::string NetworkPlanJson(const NetworkPlan& plan);

}  // namespace orvel::simulation
