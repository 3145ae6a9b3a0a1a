// The shared process log on Windows (run under Wine): the real program, the
// real adapters, several processes at once. The test program starts copies
// of itself as children; a child runs one of the ChildProcess tests, chosen
// by the ORVEL_TEST_CHILD variable, and those tests do nothing otherwise.
#include <windows.h>

#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"
#include "shared/process/process.h"

namespace orvel::process {
namespace {

using platform::win32::FromWide;
using platform::win32::ToWide;

constexpr int kChildLines = 200;

std::string GetEnv(const char* name) {
  wchar_t buffer[1024];
  const DWORD n = GetEnvironmentVariableW(ToWide(name).c_str(), buffer, 1024);
  return n == 0 || n >= 1024 ? std::string() : FromWide(std::wstring_view(buffer, n));
}

void SetEnv(const char* name, const std::string& value) {
  SetEnvironmentVariableW(ToWide(name).c_str(), value.empty() ? nullptr : ToWide(value).c_str());
}

std::string ReadWholeFile(const std::string& path) {
  HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string content;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
  CloseHandle(file);
  return content;
}

std::string OwnPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return FromWide(std::wstring_view(buffer, n));
}

// The build puts the program's Linux path here; Wine shows Linux paths on
// drive Z:.
std::string WireguardExe() {
  std::string path = std::string("Z:") + ORVEL_WIREGUARD_EXE;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A fresh directory of its own under the system's temporary directory.
std::string MakeTempDir(const std::string& name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  const std::string dir =
      FromWide(base) + "orvel_test_" + name + "_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryW(ToWide(dir).c_str(), nullptr);
  DeleteFileW(ToWide(dir + "\\orvel.log").c_str());
  return dir;
}

// Starts `command_line` with TMP and TEMP at `temp_dir` and ORVEL_TEST_CHILD
// at `child`; its standard output and error go to `output_path` when given.
HANDLE Start(const std::string& command_line, const std::string& temp_dir, const std::string& child,
             const std::string& output_path = "") {
  const std::string old_tmp = GetEnv("TMP"), old_temp = GetEnv("TEMP");
  SetEnv("TMP", temp_dir);
  SetEnv("TEMP", temp_dir);
  SetEnv("ORVEL_TEST_CHILD", child);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE output = INVALID_HANDLE_VALUE;
  if (!output_path.empty()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output = CreateFileW(ToWide(output_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  std::wstring line = ToWide(command_line);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, !output_path.empty(),
                                      0, nullptr, nullptr, &startup, &process);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  SetEnv("TMP", old_tmp);
  SetEnv("TEMP", old_temp);
  SetEnv("ORVEL_TEST_CHILD", "");
  EXPECT_TRUE(started) << command_line << ": " << GetLastError();
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

DWORD Wait(HANDLE process) {
  if (process == nullptr) return 0xFFFFFFFF;
  WaitForSingleObject(process, 60'000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

std::string ChildCommand(const std::string& test) {
  return "\"" + OwnPath() + "\" --gtest_filter=ChildProcess." + test;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

const std::regex kLine(
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d) \[app=Orvel\] )"
    R"(\[process=([A-Za-z_]+)\] \[pid=(\d+)\] (.*))");

// Standard handles that stay where they are, so a child's test output does
// not end up among the lines it appends.
class KeepStdHandles final : public platform::StdHandles {
 public:
  platform::SetStdHandleResult SetStdHandle(int32_t, uintptr_t) override { return {true, 0}; }
  Status RedirectRuntimeStreams(uintptr_t) override { return Ok(); }
  Result<size_t> WriteStdOutput(std::string_view bytes) override { return bytes.size(); }
};

TEST(ChildProcess, AppendLines) {
  if (GetEnv("ORVEL_TEST_CHILD") != "append") GTEST_SKIP();
  KeepStdHandles keep;
  Ports ports = SystemPorts();
  ports.std_handles = &keep;
  Runtime runtime(ports);
  ASSERT_TRUE(runtime.Init("Orvel", "child", nullptr).ok());
  for (int i = 0; i < kChildLines; ++i) runtime.Log("line", i);
}

TEST(ChildProcess, RedirectStreams) {
  if (GetEnv("ORVEL_TEST_CHILD") != "redirect") GTEST_SKIP();
  ASSERT_TRUE(Init("Orvel", "child", nullptr).ok());
  // The log stays this process's own: no child it starts inherits it. When
  // the temporary directory is unusable there is no log, and the streams
  // are still the ones this process was started with.
  const bool logging =
      GetFileAttributesW(ToWide(GetEnv("TMP") + "\\orvel.log").c_str()) != INVALID_FILE_ATTRIBUTES;
  const HANDLE streams[] = {reinterpret_cast<HANDLE>(_get_osfhandle(1)),
                            reinterpret_cast<HANDLE>(_get_osfhandle(2)),
                            GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
  for (HANDLE handle : logging ? std::span<const HANDLE>(streams) : std::span<const HANDLE>()) {
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(handle, &flags)) << GetLastError();
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << handle;
  }
  std::printf("from printf\n");
  std::fprintf(stderr, "from stderr\n");
  std::cout << "from cout" << std::endl;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "from the handle\n", 16, &written, nullptr);
  Log("after the output");
}

// Started directly, the program cannot reach the service manager: each
// copy logs its start, the launch step's line and the failure, and ends
// with status 1.
TEST(ProcessLogWindows, TwoProgramsShareTheLog) {
  const std::string dir = MakeTempDir("programs");
  HANDLE a = Start("\"" + WireguardExe() + "\"", dir, "");
  HANDLE b = Start("\"" + WireguardExe() + "\" extra args", dir, "");
  EXPECT_EQ(Wait(a), 1u);
  EXPECT_EQ(Wait(b), 1u);

  const std::regex launch_line(R"(\d{8}_\d{6}\.\d{6}\+08 Tunnel Service run error .+)");
  std::map<std::string, std::vector<std::string>> messages_per_pid;
  int launch_lines = 0;
  for (const std::string& line : Lines(ReadWholeFile(dir + "\\orvel.log"))) {
    if (std::regex_match(line, launch_line)) {
      ++launch_lines;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    EXPECT_EQ(m[3], "Orvel_wireguard");
    messages_per_pid[m[4]].push_back(m[5]);
  }
  EXPECT_EQ(launch_lines, 2);
  ASSERT_EQ(messages_per_pid.size(), 2u);
  for (const auto& [pid, messages] : messages_per_pid) {
    ASSERT_EQ(messages.size(), 2u) << pid;
    EXPECT_EQ(messages[0], "wireguard connect 0");
    EXPECT_EQ(messages[1].rfind("wireguard connect failed ", 0), 0u) << messages[1];
  }
}

// Wine's ntdll exports its version; Windows' does not.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Windows appends every write to an append-only handle at the end of the
// file as one unit. Wine (8.0) instead looks up the size and then writes
// there, so two processes appending at the same moment can overwrite each
// other's lines; this check is only meaningful on Windows itself.
TEST(ProcessLogWindows, ConcurrentProcessesAppendWholeLines) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine does not append atomically across processes";
  const std::string dir = MakeTempDir("append");
  HANDLE a = Start(ChildCommand("AppendLines"), dir, "append", dir + "\\a.out");
  HANDLE b = Start(ChildCommand("AppendLines"), dir, "append", dir + "\\b.out");
  EXPECT_EQ(Wait(a), 0u) << ReadWholeFile(dir + "\\a.out");
  EXPECT_EQ(Wait(b), 0u) << ReadWholeFile(dir + "\\b.out");

  std::map<std::string, int> next_per_pid;
  const std::vector<std::string> lines = Lines(ReadWholeFile(dir + "\\orvel.log"));
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    int& next = next_per_pid[m[4]];
    EXPECT_EQ(m[5], "line " + std::to_string(next)) << line;
    ++next;
  }
  EXPECT_EQ(lines.size(), 2u * kChildLines);
  EXPECT_EQ(next_per_pid.size(), 2u);
}

TEST(ProcessLogWindows, TempDirectoryAndItsFallback) {
  const std::string dir = MakeTempDir("tmp");
  const std::string old_tmp = GetEnv("TMP");
  SetEnv("TMP", dir + "\\");
  platform::ProcessEnvironment& environment = platform::SystemProcessEnvironment();
  Runtime runtime(SystemPorts());
  // GetTempPath2W where the system has it, else GetTempPathW; both read TMP
  // for an ordinary account.
  Result<std::string> raw =
      environment.HasTempPath2() ? environment.TempPath2() : environment.TempPath();
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(*raw, dir + "\\");
  EXPECT_EQ(runtime.TempDir(), dir);
  EXPECT_EQ(runtime.defaultLogPath("Orvel"), dir + "\\orvel.log");
  EXPECT_EQ(runtime.defaultLogPath("Orvel_Private"), dir + "\\orvel_private.log");
  SetEnv("TMP", old_tmp);
}

TEST(ProcessLogWindows, StandardStreamsGoToTheLog) {
  const std::string dir = MakeTempDir("redirect");
  HANDLE child = Start(ChildCommand("RedirectStreams"), dir, "redirect", dir + "\\child.out");
  EXPECT_EQ(Wait(child), 0u);
  const std::string log = ReadWholeFile(dir + "\\orvel.log");
  for (const char* text : {"from printf\n", "from stderr\n", "from cout\n", "from the handle\n",
                           "after the output\n"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text << " missing from:\n" << log;
  }
  EXPECT_EQ(ReadWholeFile(dir + "\\child.out").find("from printf"), std::string::npos);
}

TEST(ProcessLogWindows, UnusableTempDirectoryLeavesStreamsAlone) {
  const std::string dir = MakeTempDir("bad") + "\\does\\not\\exist";
  const std::string out = MakeTempDir("bad_out") + "\\child.out";
  HANDLE child = Start(ChildCommand("RedirectStreams"), dir, "redirect", out);
  EXPECT_EQ(Wait(child), 0u);  // Init succeeded
  const std::string output = ReadWholeFile(out);
  EXPECT_NE(output.find("from printf"), std::string::npos) << output;
  EXPECT_NE(output.find("from the handle"), std::string::npos) << output;
}

}  // namespace
}  // namespace orvel::process
