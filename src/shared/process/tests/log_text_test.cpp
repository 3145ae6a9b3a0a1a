/*
 * Pins the exact text of log file names and log lines with literal inputs, including blank names,
 * empty value lists and Unicode spaces.
 */
#include "shared/process/log_text.h"

#include <gtest/gtest.h>

namespace orvel::process {
namespace {

TEST(LogTextTest, NormalizedAppName) {
  // Trimming comes before the empty check, so blanks alone give "app", while "/" is not empty and
  // becomes "-".
  const std::pair<const char*, const char*> cases[] = {
      {"Orvel", "orvel"}, {"Orvel_Private", "orvel_private"}, {"  \t\n ", "app"},
      {"", "app"},        {" My/App\\X ", "my-app-x"},        {"/", "-"},
  };
  for (const auto& [app, want] : cases) EXPECT_EQ(normalizedAppName(app), want) << app;
}

TEST(LogTextTest, JoinLogMessage) {
  const Error error("The service process could not connect to the service controller.");
  EXPECT_EQ(joinLogMessage({}), "");
  EXPECT_EQ(joinLogMessage({"wireguard connect 0"}), "wireguard connect 0");
  EXPECT_EQ(joinLogMessage({"wireguard connect failed", error}),
            "wireguard connect failed The service process could not connect to the service "
            "controller.");
  EXPECT_EQ(joinLogMessage({"n", 42, -7, nullptr, true}), "n 42 -7 <nil> true");
}

TEST(LogTextTest, LineFormatTrimsOnlyTheEnds) {
  EXPECT_EQ(FormatLogLine("2024-01-02T03:04:05+01:00", "Orvel", "Orvel_wireguard", 1234,
                          " \r\n first\nsecond \t\n"),
            "2024-01-02T03:04:05+01:00 [app=Orvel] [process=Orvel_wireguard] [pid=1234] "
            "first\nsecond\n");
  // The bytes are U+00A0 and U+2028 in UTF-8; trimming takes them and the blanks next to them,
  // leaving "x".
  EXPECT_EQ(FormatLogLine("T", "a", "n", 1, "\xC2\xA0 x \xE2\x80\xA8"),
            "T [app=a] [process=n] [pid=1] x\n");
  // An empty message keeps the blank after the pid bracket.
  EXPECT_EQ(FormatLogLine("T", "a", "n", 1, "  "), "T [app=a] [process=n] [pid=1] \n");
}

}  // namespace
}  // namespace orvel::process
