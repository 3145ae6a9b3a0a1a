// Boot detection and the system description through the real system calls.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/logger.h"
#include "services/boot_detection.h"
#include "version/os_info.h"

namespace orvel::services {
namespace {

TEST(SystemWin32, TestProcessIsNotStartedAtBoot) {
  std::vector<std::string> lines;
  // The callback writes into the local `lines`, so it is removed again before that vector goes out
  // of scope.
  ProcessLogger::Get().SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  const bool at_boot = StartedAtBoot();
  ProcessLogger::Get().SetOutput(nullptr);
  EXPECT_FALSE(at_boot);
  // The streamed part runs only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST(SystemWin32, DescribesTheSystem) {
  const std::string name = version::OsName();
  // The whole name must match, for example "Windows Server Core 10.0.20348".
  EXPECT_TRUE(
      std::regex_match(name, std::regex(R"(Windows( Controller| Server)?( Core)? \d+\.\d+\.\d+)")))
      << name;
  EXPECT_EQ(version::UserAgent(), "WireGuard/1.0.1 (" + name + "; amd64)");
}

}  // namespace
}  // namespace orvel::services
