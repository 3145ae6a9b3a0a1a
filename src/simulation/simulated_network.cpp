#include "simulation/simulated_network.h"

#include <algorithm>

#include "conf/config.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::simulation {
namespace {

platform::IpHelper& front(platform::sim::IpStack& stack,
                          std::unique_ptr<tunnel::recordingIpHelper>& recorded,
                          platform::sim::CallFaults* faults) {
  if (faults == nullptr) return stack;
  recorded = std::make_unique<tunnel::recordingIpHelper>(stack, *faults);
  return *recorded;
}

}  // namespace

SimulatedNetwork::SimulatedNetwork(platform::Clock& clock, platform::sim::CallFaults* faults)
    : notifications(front(stack, recorded_, faults)) {
  env.ip_helper = recorded_ ? static_cast<platform::IpHelper*>(recorded_.get()) : &stack;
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
  env.started_at_boot = [this] { return started_at_boot(); };
}

void SimulatedNetwork::DeliverBeforeWritesReturn() {
  if (recorded_) recorded_->after_write = [this] { (void)stack.WaitForNotifications(); };
}

std::vector<std::string> RouteTexts(const platform::sim::IpStack& stack, uint64_t luid,
                                    uint16_t family) {
  std::vector<std::string> out;
  for (const platform::RouteRow& r : stack.Routes(luid, family)) {
    if (platform::MadeBySystem(r)) continue;
    out.push_back(conf::IPPrefix(winipcfg::FromSocketAddress(r.destination.prefix),
                                 r.destination.prefix_length)
                      .String() +
                  " via " + winipcfg::FromSocketAddress(r.next_hop).String() + " metric " +
                  std::to_string(r.metric));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> AddressTexts(const platform::sim::IpStack& stack, uint64_t luid,
                                      uint16_t family) {
  std::vector<std::string> out;
  for (const platform::UnicastAddressRow& a : stack.Addresses(luid, family)) {
    if (platform::MadeBySystem(a)) continue;
    out.push_back(
        conf::IPPrefix(winipcfg::FromSocketAddress(a.address), a.on_link_prefix_length).String());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orvel::simulation
