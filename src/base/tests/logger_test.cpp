/*
 * Drives the process-wide logger through both of its paths, captured standard error and an
 * installed output, with a fixed time source so that the expected lines are exact.
 */
#include "base/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

class ProcessLoggerTest : public ::testing::Test {
 protected:
  // The logger outlives each test, so its settings are put back. The output set below also refers
  // to a local vector that is gone once the test body ends.
  void TearDown() override {
    ProcessLogger::Get().SetTimeSource({});
    ProcessLogger::Get().SetOutput({});
    ProcessLogger::Get().SetPrefix("");
  }
};

TEST_F(ProcessLoggerTest, StandardErrorLinesTakeTheirTimeFromTheSourceHandedDown) {
  // The last field, 500, must not show up: the stamp stops at seconds.
  ProcessLogger::Get().SetTimeSource([] { return CivilTime{2024, 3, 5, 7, 8, 9, 500}; });
  ProcessLogger::Get().SetPrefix("[tun0] ");
  ::testing::internal::CaptureStderr();
  Logf("Starting %s", "up");
  ProcessLogger::Get().Print("already ends\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "2024/03/05 07:08:09 [tun0] Starting up\n"
            "2024/03/05 07:08:09 [tun0] already ends\n");
}

TEST_F(ProcessLoggerTest, AnOutputGetsTheMessageWithoutTime) {
  std::vector<std::string> got;
  ProcessLogger::Get().SetTimeSource([] { return CivilTime{2024, 3, 5, 7, 8, 9, 0}; });
  ProcessLogger::Get().SetOutput([&](std::string_view m) { got.emplace_back(m); });
  ProcessLogger::Get().SetPrefix("[tun0] ");
  Logf("Interface %d", 7);
  EXPECT_EQ(got, std::vector<std::string>{"[tun0] Interface 7"});
}

}  // namespace
}  // namespace orvel
