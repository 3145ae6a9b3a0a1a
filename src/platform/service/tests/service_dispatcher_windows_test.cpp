// The service dispatcher's Win32 adapter outside the service manager: it
// refuses a process the manager did not start.
#include <gtest/gtest.h>

#include "platform/service/service_dispatcher.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

TEST(ServiceWin32, DispatcherRefusesAProcessNotStartedByTheManager) {
  bool ran = false;
  const Status status = SystemServiceDispatcher().StartServiceCtrlDispatcher(
      "WireGuardTunnel$test", [&](std::vector<std::string>) { ran = true; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(FindWindowsCode(status.error()), kErrorFailedServiceControllerConnect);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace orvel::platform
