// The shutdown watchdog: a stop sequence that hangs (a deadlock in the
// network or driver code) must not keep the process alive for ever. After
// 30 seconds the watchdog logs every thread's stack and ends the process
// with exit code 777. The dump stops and walks threads that may hold the
// heap's or the loader's lock, so it can hang itself: the watchdog waits
// for it only kStackDumpTimeout and ends the process either way.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/queue.h"
#include "platform/process/process_exit.h"
#include "platform/process/thread_stacks.h"
#include "platform/time/clock.h"

namespace orvel::tunnel {

inline constexpr std::chrono::seconds kShutdownTimeout{30};
inline constexpr uint32_t kShutdownTimeoutExitCode = 777;
inline constexpr std::chrono::seconds kStackDumpTimeout{5};

class shutdownWatchdog {
 public:
  // Starts watching at once.
  shutdownWatchdog(platform::Clock& clock, platform::ThreadStacks& stacks,
                   platform::ProcessExit& exit);
  // Waits for the watching task (and a stack dump it started) to end; call
  // Stop first.
  ~shutdownWatchdog();
  shutdownWatchdog(const shutdownWatchdog&) = delete;
  shutdownWatchdog& operator=(const shutdownWatchdog&) = delete;

  // The shutdown finished in time. Never blocks.
  void Stop();

 private:
  void watch(platform::Clock& clock, platform::ThreadStacks& stacks, platform::ProcessExit& exit);

  Queue<bool> stop_{1};
  std::thread dump_;
  std::thread task_;
};

// The text of every thread's stack.
std::string dumpAllStacks(platform::ThreadStacks& stacks);

}  // namespace orvel::tunnel
