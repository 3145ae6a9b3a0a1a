// The service's stack dump under Windows: it lists this process's threads
// with their frames.
#include <gtest/gtest.h>

#include <thread>

#include "base/queue.h"
#include "tunnel/shutdown_watchdog.h"

namespace orvel::tunnel {
namespace {

TEST(ServiceWin32, StackDumpListsEveryThreadWithFrames) {
  Queue<bool> release(0);
  std::thread waiting([&] { (void)release.Receive(); });
  const std::string dump = dumpAllStacks(platform::SystemThreadStacks());
  release.Close();
  waiting.join();
  size_t threads = 0;
  for (size_t at = dump.find("thread "); at != std::string::npos;
       at = dump.find("thread ", at + 1)) {
    ++threads;
  }
  EXPECT_GE(threads, 2u) << dump;
  EXPECT_NE(dump.find(".exe+0x"), std::string::npos) << dump;
}

}  // namespace
}  // namespace orvel::tunnel
