#include "internal/platform/pc/config/install_paths.h"

#include <gtest/gtest.h>

#include "internal/platform/pc/config/build_names.h"

#include "platform/files/sim/file_io.h"
#include "platform/files/sim/file_tree.h"
#include "platform/process/sim/process_environment.h"
#include "platform/process/sim/std_handles.h"
#include "platform/time/sim/fixed_local_time.h"
#include "platform/time/sim/manual_clock.h"

namespace orvel::config {
namespace {

class InstallPathsTest : public ::testing::Test {
 protected:
  platform::sim::ManualClock clock_;
  platform::sim::FixedLocalTime zone_{0};
  platform::sim::SimProcessEnvironment environment_;
  platform::sim::MemoryFileIo files_;
  platform::sim::SimStdHandles std_handles_;
  platform::sim::SimFileTree security_;
  process::Runtime runtime_{
      process::Ports{&clock_, &zone_, &environment_, &files_, &std_handles_, &security_}};
};

TEST_F(InstallPathsTest, EmptyBeforeInit) {
  EXPECT_EQ(WireGuardShellPath(runtime_), "");
  EXPECT_EQ(WireGuardTunnelConfigPath(runtime_), "");
  // The process-wide identity is never initialised in this test program.
  EXPECT_EQ(WireGuardShellPath(), "");
  EXPECT_EQ(WireGuardTunnelConfigPath(), "");
}

TEST_F(InstallPathsTest, BesideTheExecutableWhateverItIsCalled) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(C:\Program Files\Orvel\Orvel_wireguard.exe)", R"(C:\Program Files\Orvel)"},
      {R"(C:\Program Files\Orvel\renamed.exe)", R"(C:\Program Files\Orvel)"},
      {R"(C:/Orvel//x/../tunnel.exe)", R"(C:\Orvel)"},
      {R"(D:\Orvel.exe)", R"(D:\)"},
  };
  // The third case also needs cleaning: in "C:/Orvel//x/../tunnel.exe" the doubled separator
  // collapses and "x/.." cancels out, leaving C:\Orvel.
  for (const auto& [executable, dir] : cases) {
    environment_.executable_path = executable;
    // The same runtime is initialised again for each case, so every Init must replace the
    // directory from the case before.
    ASSERT_TRUE(runtime_.Init(AppName, ProcessWireguard, nullptr).ok());
    const std::string base = std::string(dir) + (std::string(dir).back() == '\\' ? "" : "\\");
    EXPECT_EQ(WireGuardShellPath(runtime_), base + "Orvel_wireguard.exe") << executable;
    EXPECT_EQ(WireGuardTunnelConfigPath(runtime_), base + "Orvel_Tunnel.conf") << executable;
  }
}

}  // namespace
}  // namespace orvel::config
