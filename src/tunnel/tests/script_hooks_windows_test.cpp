// Script hooks through the real child-process calls and the system's
// cmd.exe (under Wine in CI).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tunnel/script_hooks.h"
#include "tunnel/tests/captured_log.h"

namespace orvel::tunnel {
namespace {

class ScriptHooksWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.processes = &platform::SystemChildProcessApi();
    env_.clock = &platform::SystemClock();
    env_.AdminBool = [](std::string_view) { return true; };
  }

  std::vector<std::string> lines() const { return log_.Lines(); }

  ScriptEnvironment env_;
  CapturedLog log_;
};

TEST_F(ScriptHooksWin32, TunnelNameReachesTheCommand) {
  ASSERT_TRUE(runScriptCommand("echo %WIREGUARD_TUNNEL_NAME%", "demo", env_).ok());
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"Executing: `echo %WIREGUARD_TUNNEL_NAME%`", "cmd> demo"}));
}

TEST_F(ScriptHooksWin32, StandardErrorIsLoggedLikeStandardOutput) {
  ASSERT_TRUE(runScriptCommand("echo oops 1>&2", "demo", env_).ok());
  ASSERT_EQ(lines().size(), 2u);
  // Only the start is compared, because cmd's echo keeps the space before the redirection and
  // prints "oops " with it.
  EXPECT_EQ(lines()[1].rfind("cmd> oops", 0), 0u);
}

TEST_F(ScriptHooksWin32, NonZeroExitFailsWithTheGenericCommandCode) {
  const Status status = runScriptCommand("exit 3", "demo", env_);
  ASSERT_FALSE(status.ok());
  // The 3 itself is found only in the log line checked next.
  EXPECT_EQ(FindWindowsCode(status.error()), kErrorGenericCommandFailed);
  EXPECT_EQ(lines().back(), "Command error exit status: 3");
}

TEST_F(ScriptHooksWin32, BackQuoteIsShownBetweenDoubleQuotes) {
  (void)runScriptCommand("echo `x`", "demo", env_);
  // The result of the command does not matter here, as this line is logged before any of its
  // output.
  EXPECT_EQ(lines().front(), "Executing: \"echo `x`\"");
}

// A command inherits its standard handles and nothing else: an inheritable
// handle of this process (as the shared log's once were) is no handle of
// the child.
TEST_F(ScriptHooksWin32, TheCommandInheritsNoOtherHandle) {
  // TRUE makes the handle inheritable, so a start that passed on all inheritable handles would
  // hand it to the child.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE file = CreateFileW(L"script_hooks_inherited.txt", GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                            CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The probe's path as Wine's Z: drive shows the build tree.
  std::string probe = "Z:" HANDLE_PROBE;
  // cmd.exe can take a forward slash for the start of a switch, so the path is given backslashes.
  for (char& c : probe) {
    if (c == '/') c = '\\';
  }
  // The probe gets the handle's value as a decimal number. The file must stay open until the
  // command has ended, or the test would prove nothing.
  const Status status = runScriptCommand(
      probe + " " + std::to_string(reinterpret_cast<uintptr_t>(file)), "demo", env_);
  CloseHandle(file);
  ASSERT_TRUE(status.ok()) << status.error().Message();
  // The probe's answer when that value is no handle in its own process.
  EXPECT_EQ(lines().back(), "cmd> none");
}

TEST_F(ScriptHooksWin32, LargeOutputWithAnOverlongLineIsDrained) {
  // 100 short lines, one of 70,000 bytes, then 130 KiB more.
  const char* path = "script_hooks_output.txt";
  // Binary mode keeps the C library from turning each "\r\n" into "\r\r\n".
  std::FILE* file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  for (int i = 0; i < 100; ++i) std::fprintf(file, "line%d\r\n", i);
  std::fputs((std::string(70000, 'x') + "\r\n").c_str(), file);
  for (int i = 0; i < 13000; ++i) std::fprintf(file, "after%04d\r\n", i);
  // Closing flushes the buffered data, so it must come before the command reads the file.
  std::fclose(file);
  // The name is relative, so this works only if the child runs in this process's current
  // directory.
  const Status status = runScriptCommand(std::string("type ") + path, "demo", env_);
  std::remove(path);
  ASSERT_TRUE(status.ok());
  const auto all = lines();
  // The "Executing" line and 100 short lines; logging ends at the line of 70,000 bytes, though the
  // rest is still read.
  ASSERT_EQ(all.size(), 101u);
  EXPECT_EQ(all[100], "cmd> line99");
}

}  // namespace
}  // namespace orvel::tunnel
