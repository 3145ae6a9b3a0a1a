// A simulated Windows for the network tests: the IP stack with the tunnel
// adapter's interface, a physical interface, the registry, the service
// manager, kernel modules and version resources, a manual clock, and the
// log lines written meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/logger.h"
#include "conf/parser.h"
#include "platform/sim/ip_stack.h"
#include "platform/sim/kernel_modules.h"
#include "platform/sim/manual_clock.h"
#include "platform/sim/memory_registry.h"
#include "platform/sim/service_manager.h"
#include "tunnel/network_environment.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::tunnel::testing {

// Collects what the process logger prints while it lives.
class LogCapture {
 public:
  LogCapture() {
    ProcessLogger::Get().SetOutput([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { ProcessLogger::Get().SetOutput(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines that contain `text`.
  int Count(std::string_view text) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const std::string& l : lines_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct SimNetwork {
  platform::sim::IpStack stack;
  platform::sim::ManualClock clock;
  platform::sim::MemoryRegistry registry;
  platform::sim::ServiceManager services;
  platform::sim::KernelModules modules;
  platform::sim::VersionResources versions;
  winipcfg::ChangeNotifications notifications{stack};
  bool at_boot = false;
  NetworkEnvironment env;
  // The tunnel adapter's interface, with both IP interfaces.
  uint64_t tunnel = 0;

  SimNetwork() {
    env.ip_helper = &stack;
    env.notifications = &notifications;
    env.clock = &clock;
    env.registry = &registry;
    env.services = &services;
    env.modules = &modules;
    env.file_versions = &versions;
    env.started_at_boot = [this] { return at_boot; };
    tunnel = stack.AddInterface("tun", 1420, platform::kIfOperStatusUp);
    EXPECT_TRUE(stack.AddIpInterface(tunnel, platform::kAfInet).ok());
    EXPECT_TRUE(stack.AddIpInterface(tunnel, platform::kAfInet6).ok());
  }
};

inline conf::Config ParseConfig(std::string_view text) {
  auto config = conf::FromWgQuick(text, "tun");
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().Message());
  return config.ok() ? *config : conf::Config{};
}

// "destination via next-hop metric N" for each route of an interface that
// the system did not make itself.
inline std::vector<std::string> RouteTexts(const platform::sim::IpStack& stack, uint64_t luid,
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

// "address/length" for each address of an interface that the system did
// not make itself.
inline std::vector<std::string> AddressTexts(const platform::sim::IpStack& stack, uint64_t luid,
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

}  // namespace orvel::tunnel::testing
