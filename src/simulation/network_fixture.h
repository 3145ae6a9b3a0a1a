// The network tests' fixture: the simulated machine's network side on a
// manual clock, with the tunnel adapter's interface, and the log lines
// written meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/logger.h"
#include "conf/parser.h"
#include "platform/time/sim/manual_clock.h"
#include "simulation/simulated_network.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::simulation {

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
  platform::sim::ManualClock clock;
  // Every call the network code makes, recorded; tests fail calls here.
  platform::sim::CallFaults faults;
  SimulatedNetwork machine{clock, &faults};
  platform::sim::IpStack& stack = machine.stack;
  platform::sim::MemoryRegistry& registry = machine.registry;
  platform::sim::ServiceManager& services = machine.services;
  platform::sim::KernelModules& modules = machine.modules;
  platform::sim::VersionResources& versions = machine.versions;
  winipcfg::ChangeNotifications& notifications = machine.notifications;
  tunnel::NetworkEnvironment& env = machine.env;
  bool at_boot = false;
  // The tunnel adapter's interface, with both IP interfaces.
  uint64_t tunnel = 0;

  SimNetwork() {
    machine.started_at_boot = [this] { return at_boot; };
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

}  // namespace orvel::simulation
