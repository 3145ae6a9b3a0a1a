// The service's Windows calls that can be tried outside the service
// manager: the dispatcher refuses a process the manager did not start, and
// the stack dump lists this process's threads with their frames, and a
// failed call that set no last error still reads as a failure.
#include <gtest/gtest.h>

#include <thread>

#include "base/queue.h"
#include "platform/service_dispatcher.h"
#include "platform/win32/windows_failure.h"
#include "services/error_codes.h"
#include "tunnel/shutdown_watchdog.h"

namespace orvel::tunnel {
namespace {

TEST(ServiceWin32, DispatcherRefusesAProcessNotStartedByTheManager) {
  bool ran = false;
  const Status status = platform::SystemServiceDispatcher().StartServiceCtrlDispatcher(
      "WireGuardTunnel$test", [&](std::vector<std::string>) { ran = true; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(FindWindowsCode(status.error()), platform::kErrorFailedServiceControllerConnect);
  EXPECT_FALSE(ran);
}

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

TEST(ServiceWin32, AFailureWithoutALastErrorIsNeverSuccess) {
  ::SetLastError(0);
  const Error failed = platform::win32::LastError();
  EXPECT_EQ(failed.WindowsCode(), 31u);
  // So the service's exit code is 31, not 0.
  EXPECT_EQ(services::DetermineErrorCode(failed.Wrap("Unable to enable firewall rules"),
                                         services::Error::kFirewall)
                .code,
            31u);
  ::SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::win32::LastError().WindowsCode(), 5u);
}

}  // namespace
}  // namespace orvel::tunnel
