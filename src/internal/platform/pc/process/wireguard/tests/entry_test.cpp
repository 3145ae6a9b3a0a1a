#include "internal/platform/pc/process/wireguard/entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/sim/file_io.h"
#include "platform/files/sim/file_tree.h"
#include "platform/process/sim/dll_load_policy.h"
#include "platform/process/sim/process_environment.h"
#include "platform/process/sim/std_handles.h"
#include "platform/time/sim/fixed_local_time.h"
#include "platform/time/sim/manual_clock.h"

namespace orvel::wireguard {
namespace {

constexpr const char* kLog = R"(C:\Windows\SystemTemp\orvel.log)";
constexpr const char* kConfigPath = R"(C:\Program Files\Orvel\Orvel_Tunnel.conf)";

class EntryTest : public ::testing::Test {
 protected:
  platform::sim::ManualClock clock_{1'700'000'000'000'000'000};
  // A zone west of UTC with daylight saving in effect: the process log uses
  // it, the launch step's lines do not.
  platform::sim::FixedLocalTime zone_{-4 * 3600};
  platform::sim::SimProcessEnvironment environment_;
  platform::sim::MemoryFileIo files_;
  platform::sim::SimStdHandles std_handles_;
  // The service runs as LocalSystem; the log it creates is its own.
  platform::sim::SimFileTree security_;
  process::Runtime runtime_{
      process::Ports{&clock_, &zone_, &environment_, &files_, &std_handles_, &security_}};
  launch::LineWriter writer_{clock_, std_handles_};

  std::string Log() { return files_.Content(kLog).value_or("<no log>"); }
};

std::string Line(const char* message) {
  return std::string(
             "2023-11-14T18:13:20-04:00 [app=Orvel] [process=Orvel_wireguard] [pid=4242] ") +
         message + "\n";
}

TEST_F(EntryTest, ARunThatReturnsEndsWithZero) {
  std::string ran_with;
  const auto run = [&](std::string_view path) {
    ran_with = path;
    return Ok();
  };
  EXPECT_EQ(Program(runtime_, nullptr, run, writer_), 0);
  EXPECT_EQ(ran_with, kConfigPath);
  EXPECT_EQ(Log(), Line("wireguard connect 0") + Line("wireguard connect 1"));
  EXPECT_TRUE(std_handles_.Handle(platform::kStdErrorHandle).has_value());
}

TEST_F(EntryTest, AFailedRunIsLoggedTwiceAndEndsWithOne) {
  const Error cause = Error::FromWindows(1063, "The service process could not connect");
  const auto run = [&](std::string_view) { return Status(cause); };
  EXPECT_EQ(Program(runtime_, nullptr, run, writer_), 1);
  EXPECT_EQ(Log(), Line("wireguard connect 0") +
                       Line("wireguard connect failed The service process could not connect"));
  // The launch step's line went to standard output, which by then was the
  // shared log file; its stamp is UTC8 whatever the local zone.
  ASSERT_NE(runtime_.RedirectedHandle(), 0u);
  EXPECT_EQ(std_handles_.Written(runtime_.RedirectedHandle()),
            "20231115_061320.000000+08 Tunnel Service run error The service process could not "
            "connect\n");
}

TEST_F(EntryTest, NoConfigurationPathMeansNoRun) {
  bool ran = false;
  const auto run = [&](std::string_view) {
    ran = true;
    return Ok();
  };
  // Without an identity there is no directory to form the path in.
  Status status = connect(runtime_, run, writer_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "wireguard tunnel config path is empty");
  EXPECT_FALSE(ran);
  EXPECT_EQ(std_handles_.Written(0), "");
}

TEST(PreInit, TheLoadPolicyComesFirstAndItsFailureSkipsTheCheck) {
  platform::sim::SimProcessEnvironment environment;
  platform::sim::SimFileTree tree;
  platform::sim::SimDllLoadPolicy policy;
  // Any verification would fail at once on the executable's path.
  environment.executable_path_error = Error::FromWindows(122);
  dll_security::InstallDir install_dir({&environment, &tree, &tree}, policy, "release");

  Status checked = preInit(install_dir, {});
  EXPECT_EQ(checked.error().WindowsCode(), 122u);
  EXPECT_EQ(policy.calls.size(), 2u);  // set although the check then failed

  policy.calls.clear();
  policy.set_default_dll_directories_error = Error::FromWindows(87);
  Status skipped = preInit(install_dir, {});
  EXPECT_EQ(skipped.error().WindowsCode(), 87u);
  EXPECT_EQ(policy.calls.size(), 2u);
}

// The child of a death test cannot change the parent's memory, so what a
// failed start leaves behind is looked for in a real directory that both
// see: the child's shared log would be created there.
class EntryDeathTest : public ::testing::Test {
 protected:
  EntryDeathTest() {
    dir_ =
        std::filesystem::temp_directory_path() / ("orvel_entry_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    environment_.temp_path2 = dir_.string() + "/";
    // Linux files have no descriptor to judge; a user's log is not asked
    // for one.
    security_.account_sid = "S-1-5-21-1-2-3-1001";
  }
  ~EntryDeathTest() override { std::filesystem::remove_all(dir_); }

  bool LogExists() { return std::filesystem::exists(dir_ / "orvel.log"); }
  std::string LogText() {
    std::ifstream in(dir_ / "orvel.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Real files, so the child's writes reach the parent; the standard
  // streams stay where they are, so the death test sees the report.
  class KeepStreams final : public platform::StdHandles {
   public:
    platform::SetStdHandleResult SetStdHandle(int32_t, uintptr_t) override { return {true, 0}; }
    Status RedirectRuntimeStreams(uintptr_t) override { return Ok(); }
    Result<size_t> WriteStdOutput(std::string_view bytes) override { return bytes.size(); }
  };

  std::filesystem::path dir_;
  platform::sim::ManualClock clock_;
  platform::sim::FixedLocalTime zone_{0};
  platform::sim::SimProcessEnvironment environment_;
  KeepStreams streams_;
  platform::sim::SimFileTree security_;
  process::Runtime runtime_{process::Ports{&clock_, &zone_, &environment_,
                                           &platform::SystemFileIo(), &streams_, &security_}};
  launch::LineWriter writer_{clock_, streams_};
};

TEST_F(EntryDeathTest, FailedInitEndsWithStatusTwoBeforeAnyLog) {
  const auto run = [](std::string_view) { return Ok(); };
  const auto failing = [] { return Status(Error("install directory is writable")); };
  EXPECT_EXIT(Program(runtime_, failing, run, writer_), ::testing::ExitedWithCode(2),
              "before process init: install directory is writable");
  EXPECT_FALSE(LogExists());

  environment_.executable_path_error = Error::FromWindows(122);
  EXPECT_EXIT(Program(runtime_, nullptr, run, writer_), ::testing::ExitedWithCode(2),
              WindowsErrorText(122));
  EXPECT_FALSE(LogExists());

  // The same channel does show a child that got as far as its first line.
  environment_.executable_path_error.reset();
  const auto exits_in_run = [](std::string_view) -> Status { std::_Exit(3); };
  EXPECT_EXIT(Program(runtime_, nullptr, exits_in_run, writer_), ::testing::ExitedWithCode(3), "");
  ASSERT_TRUE(LogExists());
  EXPECT_NE(LogText().find("wireguard connect 0"), std::string::npos);
}

}  // namespace
}  // namespace orvel::wireguard
