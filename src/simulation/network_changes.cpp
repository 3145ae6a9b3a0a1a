#include "simulation/network_changes.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace orvel::simulation {

using platform::kAfInet;
using platform::kAfInet6;

namespace {

std::optional<uint64_t> luidOfAlias(const platform::sim::IpStack& stack,
                                    const LoadedNetwork& network, const std::string& alias) {
  for (uint64_t luid : network.interfaces) {
    const auto row = stack.Interface(luid);
    if (row && row->alias == alias) return luid;
  }
  return std::nullopt;
}

}  // namespace

bool IsStartingChange(const std::string& command) { return command.starts_with("stale-address "); }

std::string ApplyNetworkChange(platform::sim::IpStack& stack, LoadedNetwork& network,
                               const std::string& command, std::optional<uint64_t> adapter) {
  std::istringstream in(command);
  std::string verb, a, b;
  in >> verb >> a >> b;
  if (verb == "mtu") {
    const auto luid = luidOfAlias(stack, network, a);
    if (!luid) return "no interface " + a;
    const unsigned long mtu = std::strtoul(b.c_str(), nullptr, 10);
    if (mtu == 0) return "bad MTU " + b;
    stack.SetInterfaceMtu(*luid, static_cast<uint32_t>(mtu));
    return "ok";
  }
  if (verb == "move-default-routes") {
    const auto from = luidOfAlias(stack, network, a);
    const auto to = luidOfAlias(stack, network, b);
    if (!from || !to) return "no interface";
    for (uint16_t family : {kAfInet, kAfInet6}) {
      for (auto r : stack.Routes(*from, family)) {
        if (r.destination.prefix_length != 0) continue;
        (void)stack.RemoveRoute(r);
        r.interface_luid = *to;
        r.interface_index = stack.Interface(*to)->interface_index;
        (void)stack.AddRoute(r);
      }
    }
    return "ok";
  }
  if (verb == "stale-address") {
    // An IPv4 address left on an interface that is down, as a tunnel that
    // ended badly leaves it.
    unsigned bytes[4], length;
    if (std::sscanf(a.c_str(), "%u.%u.%u.%u/%u", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                    &length) != 5) {
      return "bad address";
    }
    auto old = luidOfAlias(stack, network, "Old tunnel");
    if (!old) {
      old = stack.AddInterface("Old tunnel", 1420, platform::sim::kIfOperStatusDown);
      (void)stack.AddIpInterface(*old, kAfInet);
      network.interfaces.push_back(*old);
    }
    const Status added = stack.AddAddress(
        *old,
        platform::sim::Ipv4Address(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                                   static_cast<uint8_t>(bytes[2]), static_cast<uint8_t>(bytes[3])),
        static_cast<uint8_t>(length));
    return added.ok() ? "ok" : added.error().Message();
  }
  if (verb == "remove-ip-interface" || verb == "add-ip-interface") {
    const uint16_t family = a == "6" ? kAfInet6 : kAfInet;
    if (!adapter) return "no adapter";
    if (verb == "remove-ip-interface") {
      stack.RemoveIpInterface(*adapter, family);
    } else {
      (void)stack.AddIpInterface(*adapter, family);
    }
    return "ok";
  }
  return "unknown command";
}

}  // namespace orvel::simulation
