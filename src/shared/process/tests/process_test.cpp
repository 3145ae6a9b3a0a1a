#include "shared/process/process.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/files/sim/file_io.h"
#include "platform/files/sim/file_tree.h"
#include "platform/process/sim/process_environment.h"
#include "platform/process/sim/std_handles.h"
#include "platform/time/sim/fixed_local_time.h"
#include "platform/time/sim/manual_clock.h"

namespace orvel::process {
namespace {

// 2023-11-14T22:13:20.1234Z
constexpr int64_t kNow = 1'700'000'000'123'400'000;
// The simulated temporary directory joined with the lower-cased application name; tests that use
// another name get another file.
constexpr const char* kLog = R"(C:\Users\user\AppData\Local\Temp\orvel.log)";
// The shared log is trimmed once it is larger than 10 MiB, to its last
// 10 KiB.
constexpr size_t kLimit = 10'485'760;
// Both sizes are written out here rather than taken from process.h, so changing a constant there
// makes the clean-up tests fail.
constexpr size_t kKeep = 10'240;

std::string kSafeSddl() { return platform::sim::kSafeSddl; }

class ProcessTest : public ::testing::Test {
 public:
  ProcessTest()
      : clock_(kNow),
        zone_(3600),
        runtime_(Ports{&clock_, &zone_, &environment_, &files_, &std_handles_, &security_}) {
    environment_.has_temp_path2 = false;
    environment_.command_line = {"Orvel_wireguard.exe", "-a", "b c"};
  }

  // Passing nullptr gives an empty hook, which Init skips. On failure the check is recorded and an
  // empty Info returned, so a failed result is not dereferenced.
  Info MustInit(const std::string& app = "Orvel") {
    Result<Info> info = runtime_.Init(app, "Orvel_wireguard", nullptr);
    EXPECT_TRUE(info.ok());
    return info.ok() ? *info : Info{};
  }

  platform::sim::ManualClock clock_;
  platform::sim::FixedLocalTime zone_;
  platform::sim::SimProcessEnvironment environment_;
  platform::sim::MemoryFileIo files_;
  platform::sim::SimStdHandles std_handles_;
  // The account (LocalSystem, as the service runs) and the descriptors of
  // the log file.
  platform::sim::SimFileTree security_;
  Runtime runtime_;
};

TEST_F(ProcessTest, BeforeInitNothingIsThere) {
  EXPECT_EQ(runtime_.GetInfo().error().Message(), "process is not initialized");
  EXPECT_EQ(runtime_.GetPath({"x"}).error().Message(), "process is not initialized");
  // Log reaches writeLogLine, which stops at the missing identity before it opens a file, so the
  // line is dropped silently.
  runtime_.Log("lost");
  EXPECT_FALSE(files_.Exists(kLog));
  EXPECT_FALSE(std_handles_.Handle(platform::kStdOutputHandle).has_value());
}

TEST_F(ProcessTest, InitRecordsIdentityAndRedirects) {
  // The "." and "bin\.." parts must vanish when the path is cleaned, before the file name is cut
  // off.
  environment_.executable_path = R"(C:\Program Files\Orvel\.\bin\..\Orvel_wireguard.exe)";
  const Info info = MustInit();
  EXPECT_EQ(info.App, "Orvel");
  EXPECT_EQ(info.Name, "Orvel_wireguard");
  EXPECT_EQ(info.Dir, R"(C:\Program Files\Orvel)");
  EXPECT_EQ(info.Pid, 4242);
  EXPECT_EQ(info.Flag, (std::vector<std::string>{"-a", "b c"}));
  EXPECT_EQ(info.LogPath, kLog);

  // Both standard handles and the runtime's streams point at one open log file.
  const uintptr_t handle = runtime_.RedirectedHandle();
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(std_handles_.Handle(platform::kStdOutputHandle), handle);
  EXPECT_EQ(std_handles_.Handle(platform::kStdErrorHandle), handle);
  EXPECT_EQ(std_handles_.RuntimeHandle(), handle);
  // The clean-up found no file to keep open, so the one left is the redirected log.
  EXPECT_EQ(files_.OpenFiles(), 1);

  // Copies: changing one does not change the stored identity.
  Result<Info> copy = runtime_.GetInfo();
  copy->Flag.clear();
  EXPECT_EQ(runtime_.GetInfo()->Flag.size(), 2u);

  EXPECT_EQ(*runtime_.GetPath({}), R"(C:\Program Files\Orvel)");
  // Each join is cleaned in turn: "a" is added, "..\b" replaces it with "b", then "c.txt" follows.
  EXPECT_EQ(*runtime_.GetPath({"a", "..\\b", "c.txt"}), R"(C:\Program Files\Orvel\b\c.txt)");
}

TEST_F(ProcessTest, RelativeExecutablePathIsMadeAbsolute) {
  environment_.executable_path = R"(bin\Orvel_wireguard.exe)";
  environment_.current_directory = R"(D:\work)";
  EXPECT_EQ(MustInit().Dir, R"(D:\work\bin)");
}

TEST_F(ProcessTest, OnlyTheProgramNameGivesNoFlags) {
  // The arguments start at the second entry, so a single entry gives an empty range.
  environment_.command_line = {"Orvel_wireguard.exe"};
  EXPECT_TRUE(MustInit().Flag.empty());
}

TEST_F(ProcessTest, PreInitFailureStopsEverything) {
  const Result<Info> info = runtime_.Init("Orvel", "Orvel_wireguard", [] {
    return Status(Error::FromWindows(5, "Access is denied."));
  });
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().Message(), "before process init: Access is denied.");
  // The added prefix wraps the cause, so its Windows code can still be found in the chain.
  EXPECT_EQ(FindWindowsCode(info.error()), 5u);
  EXPECT_FALSE(runtime_.GetInfo().ok());
  EXPECT_EQ(files_.OpenFiles(), 0);
  EXPECT_FALSE(files_.Exists(kLog));
}

TEST_F(ProcessTest, ExecutablePathFailureIsReturnedUnchanged) {
  environment_.executable_path_error = Error::FromWindows(122);
  const Result<Info> info = runtime_.Init("Orvel", "Orvel_wireguard", [] { return Ok(); });
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().WindowsCode(), 122u);
  EXPECT_FALSE(runtime_.GetInfo().ok());

  // The executable path is asked for first, so its error has to go before the full-path failure
  // can show.
  environment_.executable_path_error.reset();
  environment_.full_path_error = Error::FromWindows(3);
  EXPECT_EQ(runtime_.Init("Orvel", "Orvel_wireguard", nullptr).error().WindowsCode(), 3u);
}

TEST_F(ProcessTest, LogPathFollowsTheTempDirectory) {
  struct Case {
    bool has_temp_path2;
    const char* temp_path2;
    const char* temp_path;
    const char* app;
    const char* want;
  };
  // The rows cover the newer call being preferred, its value being ignored when it is not
  // available, a drive root that keeps its backslash, a blank name that becomes "app", and both
  // kinds of slash replaced.
  const Case cases[] = {
      {true, R"(C:\Windows\SystemTemp\)", R"(C:\T\)", "Orvel",
       R"(C:\Windows\SystemTemp\orvel.log)"},
      {false, R"(C:\Windows\SystemTemp\)", R"(C:\T\)", "Orvel", R"(C:\T\orvel.log)"},
      {false, "", R"(C:\)", "Orvel_Private", R"(C:\orvel_private.log)"},
      {false, "", R"(C:\T\)", "   ", R"(C:\T\app.log)"},
      {false, "", R"(C:\T\)", "a/b\\c", R"(C:\T\a-b-c.log)"},
  };
  for (const Case& c : cases) {
    environment_.has_temp_path2 = c.has_temp_path2;
    environment_.temp_path2 = c.temp_path2;
    environment_.temp_path = c.temp_path;
    EXPECT_EQ(runtime_.defaultLogPath(c.app), c.want) << c.app;
  }
}

TEST_F(ProcessTest, LogLineFormat) {
  MustInit();
  runtime_.Log("  wireguard connect 0 \n");
  // 123,400,000 ns plus 876,600,000 ns make exactly one second, so the time moves to 22:13:21 and
  // the fraction disappears from the stamp.
  clock_.Advance(std::chrono::nanoseconds(876'600'000));  // to a whole second
  zone_.SetOffset(0);
  runtime_.Log("wireguard connect failed", Error("no service"));
  // Four and a half hours behind UTC turns 22:13:21 into 17:43:21 and tests an offset with
  // minutes.
  zone_.SetOffset(-(4 * 3600 + 30 * 60));
  // No values give an empty message, but the line is still written.
  runtime_.Log();
  EXPECT_EQ(*files_.Content(kLog),
            "2023-11-14T23:13:20.1234+01:00 [app=Orvel] [process=Orvel_wireguard] [pid=4242] "
            "wireguard connect 0\n"
            "2023-11-14T22:13:21Z [app=Orvel] [process=Orvel_wireguard] [pid=4242] "
            "wireguard connect failed no service\n"
            "2023-11-14T17:43:21-04:30 [app=Orvel] [process=Orvel_wireguard] [pid=4242] \n");
  EXPECT_EQ(files_.OpenFiles(), 1);  // only the redirected one stays open
}

TEST_F(ProcessTest, ReadOnlyLogIsMadeWritable) {
  files_.SetContent(kLog, "old\n", platform::kFileAttributeReadOnly);
  MustInit();
  // With read-only gone no attribute is left, so clearReadOnly sets the normal attribute, which
  // the simulated files report as 0.
  EXPECT_EQ(files_.Attributes(kLog), 0u);
}

// The log lies in a directory others may write (the fallback temporary
// directory): the read-only flag is cleared on the file that was opened
// and checked, never on whatever the name means by then.
TEST_F(ProcessTest, ReadOnlyIsClearedOnTheOpenedFileOnly) {
  // A file planted under the log's name right after each open.
  class PlantingFileIo final : public platform::FileIo {
   public:
    explicit PlantingFileIo(platform::sim::MemoryFileIo& inner) : inner_(inner) {}
    Result<std::unique_ptr<platform::File>> OpenForAppend(std::string_view path) override {
      Result<std::unique_ptr<platform::File>> file = inner_.OpenForAppend(path);
      if (file.ok()) last_append = file->get();
      return Plant(std::move(file), path);
    }
    Result<std::unique_ptr<platform::File>> OpenReadWrite(std::string_view path) override {
      return Plant(inner_.OpenReadWrite(path), path);
    }
    Result<std::unique_ptr<platform::File>> OpenTruncated(std::string_view path) override {
      return Plant(inner_.OpenTruncated(path), path);
    }
    Result<uint32_t> GetAttributes(std::string_view path) override {
      return inner_.GetAttributes(path);
    }
    Status SetAttributes(std::string_view path, uint32_t attributes) override {
      ++set_by_name;
      return inner_.SetAttributes(path, attributes);
    }
    Result<std::unique_ptr<platform::File>> OpenForRead(std::string_view path) override {
      return inner_.OpenForRead(path);
    }

   private:
    Result<std::unique_ptr<platform::File>> Plant(Result<std::unique_ptr<platform::File>> file,
                                                  std::string_view path) {
      inner_.SetContent(std::string(path), "planted", platform::kFileAttributeReadOnly);
      return file;
    }
    platform::sim::MemoryFileIo& inner_;

   public:
    platform::File* last_append = nullptr;  // the redirected log, once Init ran
    int set_by_name = 0;
  };
  PlantingFileIo planting(files_);
  Runtime runtime(Ports{&clock_, &zone_, &environment_, &planting, &std_handles_, &security_});
  files_.SetContent(kLog, "old\n", platform::kFileAttributeReadOnly);
  ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
  EXPECT_EQ(files_.Attributes(kLog), platform::kFileAttributeReadOnly);
  EXPECT_EQ(files_.Content(kLog), "planted");
  EXPECT_EQ(planting.set_by_name, 0);
  // The log that stays open behind the standard streams was made writable.
  ASSERT_NE(planting.last_append, nullptr);
  Result<platform::FileInformation> information = planting.last_append->Information();
  ASSERT_TRUE(information.ok());
  EXPECT_EQ(information->attributes & platform::kFileAttributeReadOnly, 0u);
}

// While the log is open, no other file can be renamed over its name.
TEST_F(ProcessTest, TheOpenLogCannotBeReplaced) {
  MustInit();  // the redirected log stays open
  Status replaced = files_.Replace(kLog, "planted");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error().WindowsCode(), platform::kErrorSharingViolation);
}

TEST_F(ProcessTest, UnopenableLogIsIgnored) {
  // The failure hits both the clean-up and the redirection, and setupLogRuntime ignores it in
  // both.
  files_.FailOpen(kLog, Error::FromWindows(5));
  MustInit();  // still succeeds
  EXPECT_FALSE(std_handles_.Handle(platform::kStdOutputHandle).has_value());
  runtime_.Log("dropped");
  // Log drops the status, so the step below it is called directly to see the error.
  const Status status = runtime_.writeLogLine("dropped");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().WindowsCode(), 5u);
  EXPECT_EQ(files_.OpenFiles(), 0);

  // Lifts the open failure, so that the next call gets as far as the write.
  files_.FailOpen(kLog, std::nullopt);
  files_.FailWrite(kLog, Error::FromWindows(112));
  EXPECT_EQ(runtime_.writeLogLine("x").error().WindowsCode(), 112u);
  EXPECT_EQ(files_.OpenFiles(), 0);  // closed although the write failed
}

TEST_F(ProcessTest, FailedSetStdHandleLeavesStreamsAlone) {
  for (uint32_t last_error : {6u, 0u}) {
    platform::sim::SimStdHandles handles;
    Runtime runtime(Ports{&clock_, &zone_, &environment_, &files_, &handles, &security_});
    handles.FailSetStdHandle(last_error);
    ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
    EXPECT_EQ(handles.SetCalls(), 1);  // stopped at standard output
    EXPECT_FALSE(handles.RuntimeHandle().has_value());
    EXPECT_EQ(runtime.RedirectedHandle(), 0u);
    EXPECT_EQ(files_.OpenFiles(), 0);  // the new file was closed again

    const Status status = runtime.setStdHandle(platform::kStdErrorHandle, 1);
    EXPECT_EQ(status.error().Message(),
              last_error == 0 ? "invalid argument" : WindowsErrorText(last_error));
  }
}

// When a later step fails, the devices an earlier step moved go back to
// where they pointed: the new file is closed, and its handle value may be
// handed to the next file the process opens.
TEST_F(ProcessTest, HalfFailedRedirectionPutsTheStreamsBack) {
  struct Case {
    const char* name;
    bool fail_standard_error;
    bool fail_runtime;
  };
  const Case cases[] = {
      {"standard error", true, false},
      {"runtime streams", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::sim::SimStdHandles handles;
    handles.Preset(platform::kStdOutputHandle, 0x10);
    handles.Preset(platform::kStdErrorHandle, 0x20);
    if (c.fail_standard_error) handles.FailSetStdHandleCall(2, 6);
    if (c.fail_runtime) handles.FailRuntimeStreams(Error("no descriptor"));
    Runtime runtime(Ports{&clock_, &zone_, &environment_, &files_, &handles, &security_});
    ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
    EXPECT_EQ(handles.Handle(platform::kStdOutputHandle), 0x10u);
    EXPECT_EQ(handles.Handle(platform::kStdErrorHandle), 0x20u);
    EXPECT_FALSE(handles.RuntimeHandle().has_value());
    EXPECT_EQ(runtime.RedirectedHandle(), 0u);
    EXPECT_EQ(files_.OpenFiles(), 0);
  }
}

// A log file planted in a directory that everyone can write, as a second
// name of another file or as a reparse point, is refused for lines, for the
// clean-up and for the redirection; the file behind it stays untouched.
TEST_F(ProcessTest, PlantedLogFileIsRefused) {
  const std::string victim = R"(C:\Windows\System32\config\victim)";
  const std::string big(kLimit + 1, 'v');
  struct Case {
    const char* name;
    bool hard_link;
    std::string message;
  };
  const Case cases[] = {
      {"hard link", true, "the log file has more than one name"},
      {"reparse point", false, "the log file is a reparse point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::sim::MemoryFileIo files;
    if (c.hard_link) {
      files.SetContent(victim, big);
      files.AddLink(victim, kLog);
    } else {
      files.SetContent(kLog, big, platform::kFileAttributeReparsePoint);
    }
    platform::sim::SimStdHandles handles;
    Runtime runtime(Ports{&clock_, &zone_, &environment_, &files, &handles, &security_});
    ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
    runtime.Log("a line");
    const Status status = runtime.writeLogLine("another");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Message(), c.message);
    EXPECT_EQ(files.Content(kLog), big);  // neither cut nor appended to
    EXPECT_EQ(handles.SetCalls(), 0);
    EXPECT_EQ(runtime.RedirectedHandle(), 0u);
    EXPECT_EQ(files.OpenFiles(), 0);
  }
}

// A run with ports of its own over a log file that is there before it,
// with `content`, `attributes` and the descriptor `sddl`.
struct ExistingLog {
  ExistingLog(ProcessTest& test, std::string content, uint32_t attributes, const std::string& sddl,
              std::optional<Error> security_info_error)
      : runtime(Ports{&test.clock_, &test.zone_, &test.environment_, &files, &handles, &security}) {
    files.SetContent(kLog, std::move(content), attributes);
    files.SetSddl(kLog, sddl);
    files.FailSecurityInfo(kLog, std::move(security_info_error));
  }
  platform::sim::MemoryFileIo files;
  platform::sim::SimFileTree security;  // the account, and descriptors decoded
  platform::sim::SimStdHandles handles;
  Runtime runtime;
};

// As LocalSystem the log may lie where any local user can create files
// first: a file that is not ours (owned by, or writable for, an account
// that does not already control the service; or one whose descriptor
// cannot be judged) gets no line, no clean-up and no redirection for the
// whole run, and keeps its content and attributes.
TEST_F(ProcessTest, AsLocalSystemALogThatIsNotOursIsLeftAlone) {
  const std::string log = kLog;
  struct Case {
    const char* name;
    std::string sddl;
    std::optional<Error> security_info_error;
    std::optional<Error> account_error;
    std::string message;
  };
  const Case cases[] = {
      {"a user created it", "O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-1-2-3-1001)",
       std::nullopt, std::nullopt,
       "low privilege trustee has write access: " + log + ": S-1-5-21-1-2-3-1001"},
      {"a user owns it", "O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)(A;;FA;;;BA)", std::nullopt,
       std::nullopt,
       "low privilege trustee has write access: " + log + ": owner S-1-5-21-1-2-3-1001"},
      {"users may write it", "O:BAD:(A;;FA;;;SY)(A;;0x1301bf;;;BU)", std::nullopt, std::nullopt,
       "low privilege trustee has write access: " + log + ": BU"},
      {"null DACL", "O:SYD:NO_ACCESS_CONTROL", std::nullopt, std::nullopt,
       "empty dacl is not allowed: " + log},
      {"no DACL", "O:SY", std::nullopt, std::nullopt,
       "read dacl failed: " + log + ": " + WindowsErrorText(platform::kErrorObjectNotFound)},
      {"unreadable", "O:SYD:(A;;FA;;;sy)", std::nullopt, std::nullopt,
       "low privilege trustee has write access: " + log + ": unreadable entry (A;;FA;;;sy)"},
      {"descriptor unreadable", kSafeSddl(), Error::FromWindows(5), std::nullopt,
       "read security descriptor failed: " + log + ": " + WindowsErrorText(5)},
      {"account unknown", kSafeSddl(), std::nullopt, Error::FromWindows(1312),
       "read process account failed: " + WindowsErrorText(1312)},
  };
  const std::string big(kLimit + 1, 'v');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExistingLog existing(*this, big, platform::kFileAttributeReadOnly, c.sddl,
                         c.security_info_error);
    auto& [files, security, handles, runtime] = existing;
    security.account_sid_error = c.account_error;
    ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
    runtime.Log("a line");
    Status status = runtime.writeLogLine("another");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Message(), c.message);
    EXPECT_EQ(files.Content(kLog), big);  // neither cut nor appended to
    EXPECT_EQ(files.Attributes(kLog), platform::kFileAttributeReadOnly);
    EXPECT_EQ(handles.SetCalls(), 0);
    EXPECT_EQ(runtime.RedirectedHandle(), 0u);
    EXPECT_EQ(files.OpenFiles(), 0);
    EXPECT_EQ(files.LiveDescriptors(), 0);

    // For this run: a file that would pass now is not written either.
    files.SetSddl(kLog, kSafeSddl());
    files.FailSecurityInfo(kLog, std::nullopt);
    security.account_sid_error.reset();
    status = runtime.writeLogLine("later");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Message(), c.message);
    EXPECT_EQ(files.Content(kLog), big);
  }
}

// Ports built without the security port cannot tell whose log it is: no
// line is written rather than one to a file nobody judged.
TEST_F(ProcessTest, WithoutTheSecurityPortNoLogIsWritten) {
  Runtime runtime(Ports{&clock_, &zone_, &environment_, &files_, &std_handles_, nullptr});
  ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
  EXPECT_EQ(runtime.writeLogLine("x").error().Message(),
            "read process account failed: no security port");
  EXPECT_EQ(files_.Content(kLog), "");  // created by the first open, never written
  EXPECT_EQ(runtime.RedirectedHandle(), 0u);
}

// The logs a LocalSystem service may write: owned by and writable for the
// accounts that already control it alone, as a file it created itself in
// the system's temporary directory is. Another account's process writes to
// its own temporary directory, whose files it owns, and is not asked.
TEST_F(ProcessTest, TheServicesOwnLogIsWrittenAndCleanedUp) {
  const std::string trusted_installer =
      "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  struct Case {
    const char* account;
    std::string sddl;
    std::optional<Error> security_info_error;
  };
  const Case cases[] = {
      {"S-1-5-18", "O:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", std::nullopt},
      {"S-1-5-18", "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)", std::nullopt},
      {"S-1-5-18", "O:" + trusted_installer + "D:P(A;;FA;;;" + trusted_installer + ")",
       std::nullopt},
      {"S-1-5-21-1-2-3-1001", "O:S-1-5-21-1-2-3-1001D:(A;;FA;;;S-1-5-21-1-2-3-1001)",
       Error::FromWindows(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sddl);
    ExistingLog existing(*this, std::string(kLimit + 1, 'v'), 0, c.sddl, c.security_info_error);
    auto& [files, security, handles, runtime] = existing;
    security.account_sid = c.account;
    ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
    EXPECT_TRUE(runtime.writeLogLine("a line").ok());
    const std::string content = *files.Content(kLog);  // cut, then appended to
    EXPECT_EQ(content.substr(0, kKeep + 1), std::string(kKeep, 'v') + "2");
    EXPECT_TRUE(content.ends_with("] a line\n")) << content.substr(kKeep);
    EXPECT_NE(runtime.RedirectedHandle(), 0u);
    EXPECT_EQ(files.LiveDescriptors(), 0);
  }
}

TEST_F(ProcessTest, SecondInitTrimsAgainButKeepsTheRedirection) {
  MustInit();
  const uintptr_t first = runtime_.RedirectedHandle();
  // Oversized content makes the second Init trim; the redirection is compared by path alone and
  // does not notice the new content.
  files_.SetContent(kLog, std::string(kLimit + 1, 'x'));
  MustInit();
  EXPECT_EQ(files_.Content(kLog)->size(), static_cast<size_t>(kKeep));
  EXPECT_EQ(runtime_.RedirectedHandle(), first);
  // Both calls come from the first Init, one for output and one for error; the second returns
  // early because the path is the same.
  EXPECT_EQ(std_handles_.SetCalls(), 2);

  // Another application name means another file: the old one is closed.
  MustInit("Other");
  // The new log is opened and the streams moved before the old file is closed, so the two handles
  // exist together and must differ.
  EXPECT_NE(runtime_.RedirectedHandle(), first);
  EXPECT_EQ(std_handles_.SetCalls(), 4);
  EXPECT_EQ(files_.OpenFiles(), 1);
}

TEST_F(ProcessTest, CleanUpBoundary) {
  std::string tail;
  // Running numbers make nearby positions differ, so a tail cut at the wrong offset would not
  // compare equal.
  for (int i = 0; tail.size() < kKeep; ++i) tail += std::to_string(i) + ",";
  tail.resize(kKeep);

  // Exactly at the limit nothing is cut; trimming starts one byte above it.
  files_.SetContent(kLog, std::string(kLimit, 'a'));
  EXPECT_TRUE(runtime_.gcSharedLogIfNeeded(kLog).ok());
  EXPECT_EQ(files_.Content(kLog)->size(), static_cast<size_t>(kLimit));

  // The total is 10,485,761 bytes. Keeping the last 10,240 means starting at 10,475,521, which is
  // just where the run of "a" ends and `tail` begins.
  files_.SetContent(kLog, std::string(kLimit + 1 - kKeep, 'a') + tail,
                    platform::kFileAttributeReadOnly);
  EXPECT_TRUE(runtime_.gcSharedLogIfNeeded(kLog).ok());
  EXPECT_EQ(*files_.Content(kLog), tail);
  EXPECT_EQ(files_.Attributes(kLog), 0u);

  const std::string missing = R"(C:\T\missing.log)";
  // A missing log counts as success, and the clean-up must not create it.
  EXPECT_TRUE(runtime_.gcSharedLogIfNeeded(missing).ok());
  EXPECT_FALSE(files_.Exists(missing));
  EXPECT_EQ(files_.OpenFiles(), 0);
}

TEST_F(ProcessTest, CleanUpErrorsAreReturnedAndHandlesReleased) {
  // Unlike a missing file, a sharing violation (32) is passed on to the caller.
  files_.FailOpen(kLog, Error::FromWindows(32));
  EXPECT_EQ(runtime_.gcSharedLogIfNeeded(kLog).error().WindowsCode(), 32u);
  files_.FailOpen(kLog, std::nullopt);

  const std::string big(kLimit + 5, 'b');
  files_.SetContent(kLog, big);
  // The tail is read in full before anything is written, so a failed read leaves the old log
  // complete.
  files_.FailRead(kLog, Error::FromWindows(23));
  EXPECT_EQ(runtime_.gcSharedLogIfNeeded(kLog).error().WindowsCode(), 23u);
  EXPECT_EQ(files_.Content(kLog)->size(), big.size());  // left as it was
  EXPECT_EQ(files_.OpenFiles(), 0);
}

TEST_F(ProcessTest, ConcurrentLinesStayWhole) {
  MustInit();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; the vector of
    // threads is joined before the fixture goes away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) runtime_.Log("task", t, "line", i);
      (void)runtime_.GetPath({"x"});
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string content = *files_.Content(kLog);
  size_t lines = 0;
  // Walks the file line by line, and each line must end in a line break. Finding "] task " right
  // after a pid bracket shows that the header and message were not torn apart.
  for (size_t start = 0; start < content.size(); ++lines) {
    const size_t end = content.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(content.substr(start, end - start).find("] task "), std::string::npos);
    start = end + 1;
  }
  // Four threads with 50 lines each; a lost or split line would change the count.
  EXPECT_EQ(lines, 200u);
}

}  // namespace
}  // namespace orvel::process
