// The shutdown watchdog's exit under Wine: it runs on a thread of its own
// while the stop it guards is stuck on another, and must end the whole
// process with its code.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/process/process_exit.h"

namespace orvel::platform {
namespace {

// A stop stuck on this thread for longer than the exit may take; the
// watchdog ends the process from another.
void exitWhileStuck(uint32_t code) {
  HANDLE never_set = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread watchdog([code] { SystemProcessExit().Exit(code); });
  WaitForSingleObject(never_set, 10000);
  watchdog.join();
  CloseHandle(never_set);
}

TEST(ProcessExitWine, EndsTheWholeProcessFromTheWatchdogsThreadWithItsCode) {
  EXPECT_EXIT(exitWhileStuck(777), ::testing::ExitedWithCode(777), "");
}

}  // namespace
}  // namespace orvel::platform
