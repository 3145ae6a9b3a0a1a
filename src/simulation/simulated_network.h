// The network side of the simulated machine: the IP stack, the registry,
// the service manager, kernel modules and version resources the tunnel's
// network code reads, the change notifications over the stack, and the
// environment that hands them to that code. The service's simulated
// Windows, the network tests and the leak matrix all build it here, so the
// machine they run on is the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/call_faults.h"
#include "platform/sim/ip_stack.h"
#include "platform/sim/kernel_modules.h"
#include "platform/sim/memory_registry.h"
#include "platform/sim/service_manager.h"
#include "simulation/recording_ports.h"
#include "tunnel/network_environment.h"
#include "tunnel/winipcfg/change_notifications.h"

namespace orvel::simulation {

class SimulatedNetwork {
 public:
  // With `faults`, every call of the network code (IP Helper, registry,
  // service manager, module list, version resources) is recorded there and
  // can be failed.
  SimulatedNetwork(platform::Clock& clock, platform::sim::CallFaults* faults = nullptr);

  // With `faults`: each write of a row returns only once the stack has
  // delivered the notifications it sent, so the callbacks a write reaches
  // are those registered when it was made and a run makes the same calls
  // each time. Call before the network code runs.
  void DeliverBeforeWritesReturn();

  platform::sim::IpStack stack;
  platform::sim::MemoryRegistry registry;
  platform::sim::ServiceManager services;
  platform::sim::KernelModules modules;
  platform::sim::VersionResources versions;

 private:
  std::unique_ptr<tunnel::recordingIpHelper> recorded_;

 public:
  winipcfg::ChangeNotifications notifications;
  tunnel::NetworkEnvironment env;
  // Whether the service manager started the service at boot.
  std::function<bool()> started_at_boot = [] { return false; };
};

// "destination via next-hop metric N" for each route of an interface that
// the system did not make itself, sorted.
std::vector<std::string> RouteTexts(const platform::sim::IpStack& stack, uint64_t luid,
                                    uint16_t family);

// "address/length" for each address of an interface that the system did
// not make itself, sorted.
std::vector<std::string> AddressTexts(const platform::sim::IpStack& stack, uint64_t luid,
                                      uint16_t family);

}  // namespace orvel::simulation
