// A failed Windows call that set no last error still reads as a failure,
// all the way to the service's exit code.
#include "platform/win32/windows_failure.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "services/error_codes.h"

namespace orvel::tunnel {
namespace {

TEST(WindowsFailure, AFailureWithoutALastErrorIsNeverSuccess) {
  ::SetLastError(0);
  const Error failed = platform::win32::LastError();
  EXPECT_EQ(failed.WindowsCode(), 31u);
  // So the service's exit code is 31, not 0.
  EXPECT_EQ(services::DetermineErrorCode(Errorf("Unable to enable firewall rules: %w", failed),
                                         services::Error::kFirewall)
                .code,
            31u);
  ::SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::win32::LastError().WindowsCode(), 5u);
}

}  // namespace
}  // namespace orvel::tunnel
