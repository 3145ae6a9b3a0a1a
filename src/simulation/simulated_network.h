// The network side of the simulated machine: the IP stack, the filtering
// engine, the registry, the service manager, kernel modules and version
// resources the tunnel's network code reads, the change notifications over
// the stack, and the environment that hands them to that code. The
// service's simulated Windows, the network tests, the leak matrix, the
// tools' plans and the network benchmark all build it here, so the machine
// they run on is the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/forwarding_ip_helper.h"
#include "platform/net/sim/ip_stack.h"
#include "platform/net/sim/wfp_engine.h"
#include "platform/service/sim/service_manager.h"
#include "platform/sim/call_faults.h"
#include "platform/system/sim/kernel_modules.h"
#include "platform/system/sim/registry.h"
#include "platform/time/clock.h"
#include "tunnel/network_environment.h"
#include "tunnel/winipcfg/change_notifications.h"

namespace orvel::simulation {

class SimulatedNetwork {
 public:
  // With `faults`, every call of the network code (IP Helper, registry,
  // service manager, module list, version resources) is recorded there and
  // can be failed.
  SimulatedNetwork(platform::Clock& clock, platform::sim::CallFaults* faults = nullptr);

  // Each write of a row returns only once the stack has delivered the
  // notifications it sent, so the callbacks a write reaches are those
  // registered when it was made and a run makes the same calls each time.
  // Call before the network code runs.
  void DeliverBeforeWritesReturn();

  platform::sim::IpStack stack;
  platform::sim::SimWfp wfp;
  platform::sim::MemoryRegistry registry;
  platform::sim::ServiceManager services;
  platform::sim::KernelModules modules;
  platform::sim::VersionResources versions;

 private:
  // What the network code calls: the stack, behind a helper that can wait
  // after each write.
  class deliveringIpHelper final : public platform::ForwardingIpHelper {
   public:
    explicit deliveringIpHelper(platform::sim::IpStack& stack)
        : ForwardingIpHelper(stack), stack_(stack) {}
    std::atomic<bool> wait_after_writes{false};

   protected:
    void After(platform::IpHelperCall call) override;

   private:
    platform::sim::IpStack& stack_;
  };
  deliveringIpHelper front_{stack};

 public:
  winipcfg::ChangeNotifications notifications;
  tunnel::NetworkEnvironment env;
  // Whether the service manager started the service at boot.
  std::function<bool()> started_at_boot = [] { return false; };
};

// A route the tunnel made, as people read it.
struct TunnelRoute {
  std::string destination;  // "address/length"
  std::string next_hop;
  uint32_t metric = 0;

  // "destination via next-hop metric N"
  std::string Text() const;
};

// Each route of an interface that the system did not make itself, sorted
// by its text.
std::vector<TunnelRoute> TunnelRoutes(const platform::sim::IpStack& stack, uint64_t luid,
                                      uint16_t family);

// "address/length" for each address of an interface that the system did
// not make itself, in the order they were added.
std::vector<std::string> TunnelAddresses(const platform::sim::IpStack& stack, uint64_t luid,
                                         uint16_t family);

// The texts of TunnelRoutes, sorted.
std::vector<std::string> RouteTexts(const platform::sim::IpStack& stack, uint64_t luid,
                                    uint16_t family);

// The texts of TunnelAddresses, sorted.
std::vector<std::string> AddressTexts(const platform::sim::IpStack& stack, uint64_t luid,
                                      uint16_t family);

}  // namespace orvel::simulation
