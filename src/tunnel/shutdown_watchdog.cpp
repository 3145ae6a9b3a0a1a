#include "tunnel/shutdown_watchdog.h"

#include <memory>
#include <string_view>

#include "base/logger.h"

namespace orvel::tunnel {
namespace {

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
}

}  // namespace

std::string dumpAllStacks(platform::ThreadStacks& stacks) { return stacks.DumpAllThreads(); }

shutdownWatchdog::shutdownWatchdog(platform::Clock& clock, platform::ThreadStacks& stacks,
                                   platform::ProcessExit& exit)
    : task_([this, &clock, &stacks, &exit] { watch(clock, stacks, exit); }) {}

shutdownWatchdog::~shutdownWatchdog() {
  Stop();
  task_.join();
  if (dump_.joinable()) dump_.join();
}

void shutdownWatchdog::Stop() { stop_.TrySend(true); }

void shutdownWatchdog::watch(platform::Clock& clock, platform::ThreadStacks& stacks,
                             platform::ProcessExit& exit) {
  ReceiveCase<bool> stopped(stop_);
  if (Select({&stopped}, clock, kShutdownTimeout) != kSelectTimedOut) return;
  // Logged before the dump starts: once it has stopped a thread that holds
  // the heap's lock, logging could hang as well.
  Logf("Failed to shutdown after 30 seconds. Probably dead locked. Printing stack and killing.");
  auto dumped = std::make_shared<Queue<std::string>>(1);
  dump_ = std::thread([dumped, &stacks] { dumped->TrySend(dumpAllStacks(stacks)); });
  ReceiveCase<std::string> dump(*dumped);
  if (Select({&dump}, clock, kStackDumpTimeout) == kSelectTimedOut || !dump.value) {
    // The dump hangs; whatever it holds, ending the process needs none of it.
    exit.Exit(kShutdownTimeoutExitCode);
    return;
  }
  std::string_view rest = *dump.value;
  while (!rest.empty()) {
    const size_t feed = rest.find('\n');
    const std::string_view line = rest.substr(0, feed);
    if (!blank(line)) ProcessLogger::Get().Print(line);
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  exit.Exit(kShutdownTimeoutExitCode);
}

}  // namespace orvel::tunnel
