#include "internal/platform/pc/process/wireguard/entry.h"

#include <gtest/gtest.h>

#include "platform/sim/fixed_local_time.h"
#include "platform/sim/manual_clock.h"
#include "platform/sim/memory_file_io.h"
#include "platform/sim/sim_process_environment.h"
#include "platform/sim/sim_std_handles.h"

namespace orvel::wireguard {
namespace {

constexpr const char* kLog = R"(C:\Windows\SystemTemp\orvel.log)";

class EntryTest : public ::testing::Test {
 protected:
  platform::sim::ManualClock clock_{1'700'000'000'000'000'000};
  platform::sim::FixedLocalTime zone_{0};
  platform::sim::SimProcessEnvironment environment_;
  platform::sim::MemoryFileIo files_;
  platform::sim::SimStdHandles std_handles_;
  process::Runtime runtime_{process::Ports{&clock_, &zone_, &environment_, &files_, &std_handles_}};
};

TEST_F(EntryTest, LogsTheStartAndEndsWithZero) {
  EXPECT_EQ(wireguard::Run(runtime_, preInit), 0);
  EXPECT_EQ(*files_.Content(kLog),
            "2023-11-14T22:13:20Z [app=Orvel] [process=Orvel_wireguard] [pid=4242] "
            "wireguard connect 0\n");
  EXPECT_TRUE(std_handles_.Handle(platform::kStdErrorHandle).has_value());
}

TEST_F(EntryTest, FailedInitEndsWithStatusTwoBeforeAnyLog) {
  const auto failing = [] { return Status(Error("install directory is writable")); };
  EXPECT_EXIT(wireguard::Run(runtime_, failing), ::testing::ExitedWithCode(2),
              "before process init: install directory is writable");
  environment_.executable_path_error = Error::FromWindows(122);
  EXPECT_EXIT(wireguard::Run(runtime_, preInit), ::testing::ExitedWithCode(2),
              WindowsErrorText(122));
  EXPECT_FALSE(files_.Exists(kLog));
}

}  // namespace
}  // namespace orvel::wireguard
