// Known conditions of the host that make a tunnel misbehave without making
// it fail. Each check only writes a warning to the log.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conf/config.h"
#include "tunnel/network_environment.h"

namespace orvel::tunnel {

// The DNS client service is disabled.
void pitfallDnsCacheDisabled(const NetworkEnvironment& env);
// An old VirtIO network driver (NetKVM) is loaded.
void pitfallVirtioNetworkDriver(const NetworkEnvironment& env);
// A peer's endpoint is reached through the tunnel itself after an
// interface with forwarding or weak-host send was the best route before it.
void pitfallWeakHostSend(const NetworkEnvironment& env, uint16_t family,
                         const std::vector<std::string>& endpoint_hosts, uint64_t luid);

// Runs the checks on tasks of their own, so nothing waits for them; joins
// those tasks when destroyed. `env` must outlive it.
class PitfallChecks {
 public:
  explicit PitfallChecks(const NetworkEnvironment& env) : env_(env) {}
  ~PitfallChecks();
  PitfallChecks(const PitfallChecks&) = delete;
  PitfallChecks& operator=(const PitfallChecks&) = delete;

  // The DNS client check, then the VirtIO check, on one task.
  void evaluateStaticPitfalls();
  // The weak-host check for `family`; the endpoints are copied, so the
  // configuration need not outlive the task.
  void evaluateDynamicPitfalls(uint16_t family, const conf::Config& conf, uint64_t luid);

 private:
  void start(std::function<void()> check);

  NetworkEnvironment env_;
  std::mutex mutex_;
  std::vector<std::thread> tasks_;
};

}  // namespace orvel::tunnel
