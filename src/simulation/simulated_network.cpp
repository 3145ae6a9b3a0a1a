/*
 * Wires one set of simulated parts into the environment the tunnel's network code takes, and reads
 * an interface's routes and addresses back as text. IP Helper calls pass through a forwarding
 * helper, which can hold each row write until its notifications are delivered. The reading
 * functions leave out rows the system made itself.
 */
#include "simulation/simulated_network.h"

#include <algorithm>

#include "conf/config.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::simulation {

// `notifications` works through `front_`, which forwards to `stack`. Their declaration order in
// the class therefore matters: each is built after, and destroyed before, the one it refers to.
SimulatedNetwork::SimulatedNetwork(platform::Clock& clock, platform::sim::CallFaults* faults)
    : notifications(front_) {
  env.ip_helper = &front_;
  stack.faults = faults;
  wfp.faults = faults;
  services.faults = faults;
  registry.faults = faults;
  modules.faults = faults;
  versions.faults = faults;
  env.notifications = &notifications;
  env.clock = &clock;
  env.registry = &registry;
  env.services = &services;
  env.modules = &modules;
  env.file_versions = &versions;
  // Looks the member up at each call, so a function assigned to it after construction is the one
  // used. It holds `this`, so the object must stay where it was built.
  env.started_at_boot = [this] { return started_at_boot(); };
}

void SimulatedNetwork::DeliverBeforeWritesReturn() { front_.wait_after_writes = true; }

void SimulatedNetwork::deliveringIpHelper::After(platform::IpHelperCall call) {
  if (wait_after_writes && platform::WritesRows(call)) (void)stack_.WaitForNotifications();
}

std::string TunnelRoute::Text() const {
  return destination + " via " + next_hop + " metric " + std::to_string(metric);
}

std::vector<TunnelRoute> TunnelRoutes(const platform::sim::IpStack& stack, uint64_t luid,
                                      uint16_t family) {
  std::vector<std::pair<std::string, TunnelRoute>> sorted;
  for (const platform::RouteRow& r : stack.Routes(luid, family)) {
    if (platform::MadeBySystem(r)) continue;
    TunnelRoute route{conf::IPPrefix(winipcfg::FromSocketAddress(r.destination.prefix),
                                     r.destination.prefix_length)
                          .String(),
                      winipcfg::FromSocketAddress(r.next_hop).String(), r.metric};
    sorted.emplace_back(route.Text(), std::move(route));
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TunnelRoute> out;
  for (auto& [text, route] : sorted) out.push_back(std::move(route));
  return out;
}

std::vector<std::string> TunnelAddresses(const platform::sim::IpStack& stack, uint64_t luid,
                                         uint16_t family) {
  std::vector<std::string> out;
  for (const platform::UnicastAddressRow& a : stack.Addresses(luid, family)) {
    if (platform::MadeBySystem(a)) continue;
    out.push_back(
        conf::IPPrefix(winipcfg::FromSocketAddress(a.address), a.on_link_prefix_length).String());
  }
  return out;
}

std::vector<std::string> RouteTexts(const platform::sim::IpStack& stack, uint64_t luid,
                                    uint16_t family) {
  std::vector<std::string> out;
  for (const TunnelRoute& route : TunnelRoutes(stack, luid, family)) out.push_back(route.Text());
  return out;
}

std::vector<std::string> AddressTexts(const platform::sim::IpStack& stack, uint64_t luid,
                                      uint16_t family) {
  // TunnelAddresses keeps the stack's order, so the sort is needed here; RouteTexts gets its order
  // from TunnelRoutes.
  std::vector<std::string> out = TunnelAddresses(stack, luid, family);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orvel::simulation
