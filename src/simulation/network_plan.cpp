#include "simulation/network_plan.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "conf/quoted_text.h"
#include "platform/time/sim/manual_clock.h"
#include "tunnel/configure_interface.h"
#include "tunnel/mtu_monitor.h"

namespace orvel::simulation {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

// What the MTU monitor does when it starts, as the watcher starts it
// before configuring the family; its default interface's alias.
Result<std::string> followDefaultRoute(SimulatedNetwork& machine, uint16_t family, uint64_t luid) {
  auto monitor = tunnel::monitorMTU(machine.env, family, luid);
  if (!monitor.ok()) return std::move(monitor).error();
  for (const auto& callback : *monitor) (void)callback->Unregister();
  auto followed = tunnel::findDefaultLUID(machine.stack, family, luid);
  if (!followed.ok()) return std::move(followed).error();
  const auto row = machine.stack.Interface(*followed);
  return row ? row->alias : std::string();
}

Result<FamilyPlan> describeFamily(const conf::Config& config, uint16_t family,
                                  const StartingNetwork* network) {
  platform::sim::ManualClock clock;
  SimulatedNetwork machine(clock);
  platform::sim::IpStack& stack = machine.stack;
  if (network != nullptr) {
    auto loaded = LoadStartingNetwork(stack, *network);
    if (!loaded.ok()) return Errorf("the starting network: %w", loaded.error());
  }
  // An interface whose MTU nobody set yet, so any MTU afterwards is ours.
  const uint64_t luid = stack.AddInterface(config.Name, 0, platform::kIfOperStatusUp);
  ORVEL_RETURN_IF_ERROR(stack.AddIpInterface(luid, family));
  const platform::IpInterfaceRow before = *stack.IpInterface(luid, family);

  std::string default_interface;
  if (network != nullptr && config.Interface.MTU == 0) {
    auto followed = followDefaultRoute(machine, family, luid);
    if (!followed.ok()) return std::move(followed).error();
    default_interface = std::move(*followed);
  }

  ORVEL_RETURN_IF_ERROR(tunnel::configureInterface(machine.env, family, config, luid));

  // What the tunnel sets, without what Windows makes for the interface and
  // its addresses.
  FamilyPlan plan;
  plan.routes = TunnelRoutes(stack, luid, family);
  plan.addresses = TunnelAddresses(stack, luid, family);
  const platform::IpInterfaceRow after = *stack.IpInterface(luid, family);
  plan.use_automatic_metric = after.use_automatic_metric;
  if (!after.use_automatic_metric) plan.metric = after.metric;
  if (after.nl_mtu != before.nl_mtu) plan.mtu = after.nl_mtu;
  plan.mtu_follows_default_route = config.Interface.MTU == 0;
  plan.default_interface = std::move(default_interface);
  plan.router_discovery = after.router_discovery_behavior;
  plan.dad_transmits = after.dad_transmits;
  if (auto dns = stack.Dns(luid, family)) {
    plan.dns_servers = dns->servers;
    // The search domains are the configuration's own text, and the plan is
    // printed for tickets.
    for (const std::string& domain : dns->search) {
      plan.dns_search.push_back(conf::hideSecrets(domain, conf::TextPlace::ValueOf("DNS")));
    }
  }
  return plan;
}

std::string joined(const std::vector<std::string>& items) {
  if (items.empty()) return "(none)";
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

void appendText(std::string& out, std::string_view title, const FamilyPlan& p) {
  out += Sprintf("%s:\n  Routes:\n", title);
  if (p.routes.empty()) out += "    (none)\n";
  for (const TunnelRoute& r : p.routes) out += "    " + r.Text() + "\n";
  out += Sprintf("  Addresses: %s\n", joined(p.addresses));
  out += Sprintf("  Router discovery: %s\n", p.router_discovery == 0 ? "off" : "on");
  out += Sprintf("  DAD transmits: %d\n", p.dad_transmits);
  if (p.mtu && p.mtu_follows_default_route && !p.default_interface.empty()) {
    out += Sprintf("  MTU: %d (follows the default route, by %s)\n", *p.mtu, p.default_interface);
  } else if (p.mtu) {
    out += Sprintf("  MTU: %d\n", *p.mtu);
  } else if (p.mtu_follows_default_route) {
    out += "  MTU: left as it is (follows the default route)\n";
  } else {
    // A configured MTU only applies to a family with addresses or routes,
    // and no monitor runs when one is configured.
    out += "  MTU: left as it is\n";
  }
  out += p.metric ? Sprintf("  Interface metric: %d (automatic metric off)\n", *p.metric)
                  : std::string("  Interface metric: automatic\n");
  out += Sprintf("  DNS servers: %s\n", joined(p.dns_servers));
  out += Sprintf("  DNS search: %s\n", joined(p.dns_search));
}

nlohmann::json familyJson(const FamilyPlan& p) {
  nlohmann::json routes = nlohmann::json::array();
  for (const TunnelRoute& r : p.routes) {
    routes.push_back(
        {{"destination", r.destination}, {"next_hop", r.next_hop}, {"metric", r.metric}});
  }
  nlohmann::json interface = {
      {"metric", p.metric ? nlohmann::json(*p.metric) : nlohmann::json(nullptr)},
      {"use_automatic_metric", p.use_automatic_metric},
      {"mtu", p.mtu ? nlohmann::json(*p.mtu) : nlohmann::json(nullptr)},
      {"router_discovery", p.router_discovery},
      {"dad_transmits", p.dad_transmits},
  };
  // Only a plan on a given starting network knows the interface.
  if (!p.default_interface.empty()) interface["default_interface"] = p.default_interface;
  return {
      {"routes", routes},
      {"addresses", p.addresses},
      {"interface", interface},
      {"dns", {{"servers", p.dns_servers}, {"search", p.dns_search}}},
  };
}

}  // namespace

Result<NetworkPlan> DescribeNetworkPlan(const conf::Config& config,
                                        const StartingNetwork* network) {
  NetworkPlan plan;
  auto v4 = describeFamily(config, kAfInet, network);
  if (!v4.ok()) return std::move(v4).error();
  auto v6 = describeFamily(config, kAfInet6, network);
  if (!v6.ok()) return std::move(v6).error();
  plan.v4 = std::move(*v4);
  plan.v6 = std::move(*v6);
  return plan;
}

std::string NetworkPlanText(const NetworkPlan& plan) {
  std::string out;
  appendText(out, "IPv4", plan.v4);
  appendText(out, "IPv6", plan.v6);
  return out;
}

std::string NetworkPlanJson(const NetworkPlan& plan) {
  nlohmann::json root = {{"v4", familyJson(plan.v4)}, {"v6", familyJson(plan.v6)}};
  return root.dump(2) + "\n";
}

}  // namespace orvel::simulation
