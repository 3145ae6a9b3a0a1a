/*
 * Checks the name, the core test and the user agent against a simulated version API, so the
 * results do not depend on the host. Each case sets a version and optional server levels, then
 * compares the outcome.
 */
#include "version/os_info.h"

#include <gtest/gtest.h>

#include "platform/system/sim/os_version.h"

namespace orvel::version {
namespace {

using platform::ServerLevels;

TEST(OsInfo, OsNameByProductType) {
  struct Case {
    platform::OsVersionInfo info;
    std::optional<ServerLevels> levels;
    const char* name;
  } cases[] = {
      {{10, 0, 19045, platform::kProductWorkstation}, std::nullopt, "Windows 10.0.19045"},
      {{10, 0, 20348, platform::kProductServer}, std::nullopt, "Windows Server 10.0.20348"},
      {{6, 3, 9600, platform::kProductDomainController},
       std::nullopt,
       "Windows Controller 6.3.9600"},
      {{10, 0, 20348, platform::kProductServer},
       ServerLevels{std::nullopt, 1, std::nullopt},
       "Windows Server Core 10.0.20348"},
      {{10, 0, 14393, platform::kProductServer},
       ServerLevels{1, std::nullopt, std::nullopt},
       "Windows Server Core 10.0.14393"},
      {{10, 0, 20348, platform::kProductServer},
       ServerLevels{std::nullopt, 1, 1},
       "Windows Server 10.0.20348"},
  };
  for (const auto& c : cases) {
    platform::sim::OsVersionApi os;
    os.SetVersion(c.info);
    os.SetServerLevels(c.levels);
    EXPECT_EQ(OsName(os), c.name);
  }
}

TEST(OsInfo, OsIsCoreNeedsTheValueOne) {
  platform::sim::OsVersionApi os;
  os.SetVersion({10, 0, 20348, platform::kProductServer});
  // A level that is present but holds 2 does not count, and below a shell level of 0 does not
  // cancel core.
  os.SetServerLevels(ServerLevels{std::nullopt, 2, std::nullopt});
  EXPECT_FALSE(OsIsCore(os));
  os.SetServerLevels(ServerLevels{std::nullopt, 1, 0});
  EXPECT_TRUE(OsIsCore(os));
  os.SetServerLevels(ServerLevels{});
  EXPECT_FALSE(OsIsCore(os));
}

// Version 6.1 must be rejected before the levels are read, hence the count of 0. The same levels
// under 6.2 then give true, so the version alone made the difference.
TEST(OsInfo, OsIsCoreBeforeWindows8DoesNotReadTheRegistry) {
  platform::sim::OsVersionApi os;
  os.SetVersion({6, 1, 7601, platform::kProductServer});
  os.SetServerLevels(ServerLevels{std::nullopt, 1, std::nullopt});
  EXPECT_FALSE(OsIsCore(os));
  EXPECT_EQ(os.ServerLevelReads(), 0);
  os.SetVersion({6, 2, 9200, platform::kProductServer});
  EXPECT_TRUE(OsIsCore(os));
}

TEST(OsInfo, UserAgent) {
  platform::sim::OsVersionApi os;
  // No version is set here, so the expected text relies on the simulation's default.
  EXPECT_EQ(UserAgent(os), "WireGuard/1.0.1 (Windows 10.0.19045; amd64)");
}

}  // namespace
}  // namespace orvel::version
