// Known conditions of the host that make a tunnel misbehave without making
// it fail. Each check only writes a warning to the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/queue.h"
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

// How long the stop sequence waits, in all, for the checks still running
// (the static ones and the watcher's): one deadline shared by every wait,
// so the stop ends well within the shutdown watchdog's 30 seconds. A check
// that hangs in a system call past it is left to run out on its own. The
// tunnel itself never waits for a check: only the stop does, so that the
// checks' threads are joined rather than left behind.
inline constexpr std::chrono::seconds kPitfallFinishTimeout{10};

// Runs the checks on tasks of their own; the start sequence and the
// watcher never wait for them. A task that has ended is joined when the
// next one starts, so a tunnel whose interfaces come and go for weeks keeps
// no threads; Finish deals with the rest. The systems `env` points at must
// outlive every task.
class PitfallChecks {
 public:
  explicit PitfallChecks(const NetworkEnvironment& env) : env_(env) {}
  // Finish.
  ~PitfallChecks();
  PitfallChecks(const PitfallChecks&) = delete;
  PitfallChecks& operator=(const PitfallChecks&) = delete;

  // The DNS client check, then the VirtIO check, on one task.
  void evaluateStaticPitfalls();
  // The weak-host check for `family`; the endpoints are copied, so the
  // configuration need not outlive the task.
  void evaluateDynamicPitfalls(uint16_t family, const conf::Config& conf, uint64_t luid);

  // Waits up to `within` (on the environment's clock) for the running
  // checks and joins them; those still running then are let go and finish
  // on their own. No check starts afterwards.
  void Finish(std::chrono::nanoseconds within = kPitfallFinishTimeout);
  // The same, until the environment clock's monotonic time `deadline`, so
  // several sets of checks can share one deadline.
  void FinishBy(std::chrono::nanoseconds deadline);

  // Tasks started and not yet joined or let go.
  size_t Tasks() const;

 private:
  struct task {
    std::thread thread;
    std::shared_ptr<Queue<bool>> done;
  };

  void start(std::function<void(const NetworkEnvironment&)> check);

  NetworkEnvironment env_;
  mutable std::mutex mutex_;
  bool finished_ = false;
  std::vector<task> tasks_;
};

}  // namespace orvel::tunnel
