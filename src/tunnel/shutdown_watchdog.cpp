#include "tunnel/shutdown_watchdog.h"

#include <string_view>
#include <vector>

#include "base/logger.h"

namespace orvel::tunnel {
namespace {

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
}

}  // namespace

std::string dumpAllStacks(platform::ThreadStacks& stacks) {
  std::vector<char> buffer(kFirstStackBuffer);
  for (;;) {
    const size_t n = stacks.DumpAllThreads(buffer);
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

shutdownWatchdog::shutdownWatchdog(platform::Clock& clock, platform::ThreadStacks& stacks,
                                   platform::ProcessExit& exit)
    : task_([this, &clock, &stacks, &exit] { watch(clock, stacks, exit); }) {}

shutdownWatchdog::~shutdownWatchdog() {
  Stop();
  task_.join();
}

void shutdownWatchdog::Stop() { stop_.TrySend(true); }

void shutdownWatchdog::watch(platform::Clock& clock, platform::ThreadStacks& stacks,
                             platform::ProcessExit& exit) {
  ReceiveCase<bool> stopped(stop_);
  if (Select({&stopped}, clock, kShutdownTimeout) != kSelectTimedOut) return;
  const std::string dump = dumpAllStacks(stacks);
  Logf("Failed to shutdown after 30 seconds. Probably dead locked. Printing stack and killing.");
  std::string_view rest = dump;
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
