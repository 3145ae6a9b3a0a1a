/*
 * Runs hook commands through runScriptCommand with simulated processes and a manual clock, then
 * checks the log lines, the returned Status and, in some tests, the handles left open. The fixture
 * wires both simulations and the admin switch into one environment, which each test may adjust
 * before it calls run. Table cases cover the short commands; separate tests cover how the child is
 * started, long output, a pipe kept open after the command has ended, and a failed start.
 */
#include "tunnel/script_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/process/sim/shell_processes.h"
#include "platform/time/sim/manual_clock.h"
#include "tunnel/tests/captured_log.h"

namespace orvel::tunnel {
namespace {

class ScriptHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.processes = &processes_;
    env_.clock = &clock_;
    // The lambda reads allowed_ when it is called, so a test can change the flag after SetUp, as
    // ScriptCases does. Any other setting name reads as false.
    env_.AdminBool = [this](std::string_view name) {
      return name == "DangerousScriptExecution" && allowed_;
    };
  }

  std::vector<std::string> lines() const { return log_.Lines(); }

  Status run(std::string_view command) { return runScriptCommand(command, "demo", env_); }

  platform::sim::ManualClock clock_;
  platform::sim::ShellProcesses processes_;
  ScriptEnvironment env_;
  bool allowed_ = true;
  CapturedLog log_;
};

struct ScriptCase {
  const char* name;
  const char* command;
  bool allowed;
  std::vector<std::string> log;
  std::optional<uint32_t> code;  // the error's Windows code, if it fails
};

class ScriptCases : public ScriptHooks, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptCases, LogsAndResult) {
  const ScriptCase& c = GetParam();
  allowed_ = c.allowed;
  const Status status = run(c.command);
  EXPECT_EQ(lines(), c.log);
  // An empty code means success is expected, which includes the empty command and the disallowed
  // one: skipping a script is not an error.
  if (c.code) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(FindWindowsCode(status.error()), c.code);
  } else {
    EXPECT_TRUE(status.ok()) << status.error().Message();
  }
  EXPECT_EQ(processes_.OpenHandles(), 0u);
}

// In standard_error_and_crlf the carriage return is dropped, and the final "b" is logged although
// no newline ends it. In back_quote the substitution prints nothing, so echo writes one empty
// line, logged as a bare "cmd> ".
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptCases,
    ::testing::Values(
        ScriptCase{"empty", "", true, {}, std::nullopt},
        ScriptCase{"not_allowed",
                   "echo hi",
                   false,
                   {"Skipping execution of script, because dangerous script execution is safely "
                    "disabled: `echo hi`"},
                   std::nullopt},
        ScriptCase{"tunnel_name",
                   "echo $WIREGUARD_TUNNEL_NAME",
                   true,
                   {"Executing: `echo $WIREGUARD_TUNNEL_NAME`", "cmd> demo"},
                   std::nullopt},
        ScriptCase{"standard_error_and_crlf",
                   "printf 'a\\r\\nb' >&2",
                   true,
                   {"Executing: `printf 'a\\r\\nb' >&2`", "cmd> a", "cmd> b"},
                   std::nullopt},
        ScriptCase{"exit_3",
                   "exit 3",
                   true,
                   {"Executing: `exit 3`", "Command error exit status: 3"},
                   kErrorGenericCommandFailed},
        ScriptCase{"back_quote",
                   "echo `true`",
                   true,
                   {"Executing: \"echo `true`\"", "cmd> "},
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptHooks, TheChildGetsTheInterpreterNulAndTheAppendedVariable) {
  ASSERT_TRUE(run("true").ok());
  const auto start = processes_.LastStart();
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->application, "C:\\Windows\\system32\\cmd.exe");
  EXPECT_EQ(start->command_line, "cmd /c true");
  EXPECT_EQ(start->environment.back(), "WIREGUARD_TUNNEL_NAME=demo");
  // Both streams share one handle, so error output is logged with the same "cmd> " prefix as
  // standard output.
  EXPECT_EQ(start->std_output, start->std_error);
  EXPECT_TRUE(start->hide_window);
}

TEST_F(ScriptHooks, LongOutputIsDrainedAndLoggingStopsAtAnOverlongLine) {
  // 100 short lines, one line of 70,000 bytes, then 2,000 more lines.
  const Status status =
      run("i=0; while [ $i -lt 100 ]; do echo line$i; i=$((i+1)); done; "
          "head -c 70000 /dev/zero | tr '\\0' x; echo; "
          "i=0; while [ $i -lt 2000 ]; do echo after$i; i=$((i+1)); done");
  // Success also shows that reading went on after logging stopped: a child whose pipe is full and
  // unread would block and never exit.
  ASSERT_TRUE(status.ok());
  const auto all = lines();
  // One "Executing" line plus line0 to line99 makes 101, so index 100 is line99 and none of the
  // after lines are logged.
  ASSERT_EQ(all.size(), 101u);
  EXPECT_EQ(all[100], "cmd> line99");
}

TEST_F(ScriptHooks, AProcessLeftHoldingThePipeDoesNotHangTheHook) {
  // A grandchild that outlives this test holds the pipe's write end.
  const auto start = std::chrono::steady_clock::now();
  std::promise<Status> result;
  std::future<Status> status = result.get_future();
  // The hook needs its own thread because run blocks until this thread advances the clock.
  std::thread hook([&] { result.set_value(run("sleep 60 & echo started")); });
  // The command itself has ended and its output is read; only the process
  // it left behind keeps the pipe open.
  const auto deadline = start + std::chrono::seconds(20);
  auto waitFor = [&](const std::function<bool()>& ready) {
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  // Checks before the join use EXPECT, since an ASSERT would return and destroy a joinable thread,
  // which terminates the process.
  EXPECT_TRUE(waitFor([&] {
    const auto all = lines();
    return !all.empty() && all.back() == "cmd> started";
  })) << "the command's output never came";
  // The clock is moved only once something waits on it, so that the advance ends a wait already
  // begun.
  EXPECT_TRUE(waitFor([&] { return clock_.Waiters() >= 1; })) << "the hook never waited";
  clock_.Advance(kScriptOutputDrainLimit);
  const bool returned = status.wait_until(deadline) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the hook waited for the grandchild";
  hook.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  if (returned) {
    EXPECT_TRUE(status.get().ok());
  }
  EXPECT_EQ(lines().back(), "cmd> started");
}

TEST_F(ScriptHooks, StartFailureIsReturnedAndHandlesClosed) {
  platform::sim::CallFaults faults;
  platform::sim::ShellProcesses failing(&faults);
  // The injected code 2 must come back unchanged as the error's Windows code, and whatever was
  // opened before the failed start must be closed.
  faults.FailOnce("CreateProcessW", 1, 2);
  env_.processes = &failing;
  const Status status = run("true");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(FindWindowsCode(status.error()), 2u);
  EXPECT_EQ(failing.OpenHandles(), 0u);
}

}  // namespace
}  // namespace orvel::tunnel
