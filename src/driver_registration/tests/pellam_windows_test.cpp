// Pellam on Windows (run under Wine): the real program with the stand-in
// Netsieve.dll against the service control manager, and the real character
// stepping and message box behind the program's logic.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "driver_registration/command_line.h"
#include "driver_registration/pellam.h"
#include "driver_registration/tests/command_line_cases.h"
#include "platform/libraries/sim/netsieve.h"
#include "platform/ui/sim/ansi_code_page.h"
#include "platform/ui/sim/message_boxes.h"
#include "platform/win32/wide_text.h"

namespace orvel::driver_registration {
namespace {

using platform::win32::FromWide;
using platform::win32::ToWide;

// The build puts the program's Linux path here; Wine shows Linux paths on
// drive Z:.
std::string PellamExe() {
  std::string path = std::string("Z:") + ORVEL_PELLAM_EXE;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Runs Pellam.exe with `arguments` and returns its exit status.
DWORD RunPellam(const std::string& arguments) {
  std::wstring command_line = ToWide("\"" + PellamExe() + "\" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return 0xDEAD;
  }
  CloseHandle(process.hThread);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
  DWORD code = 0xDEAD;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

struct ServiceConfig {
  DWORD type = 0;
  DWORD start_type = 0;
  std::string binary_path;
};

// The service's configuration, or the error OpenServiceW gave.
struct Lookup {
  std::optional<ServiceConfig> config;
  DWORD error = 0;
};

Lookup QueryService(const std::string& name) {
  Lookup lookup;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    lookup.error = GetLastError();
    return lookup;
  }
  SC_HANDLE service = OpenServiceW(manager, ToWide(name).c_str(), SERVICE_QUERY_CONFIG);
  if (service == nullptr) {
    lookup.error = GetLastError();
    CloseServiceHandle(manager);
    return lookup;
  }
  std::vector<uint8_t> buffer(8192);
  DWORD needed = 0;
  auto* raw = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (QueryServiceConfigW(service, raw, static_cast<DWORD>(buffer.size()), &needed)) {
    lookup.config = ServiceConfig{raw->dwServiceType, raw->dwStartType,
                                  FromWide(raw->lpBinaryPathName ? raw->lpBinaryPathName : L"")};
  } else {
    lookup.error = GetLastError();
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return lookup;
}

void DeleteServiceIfPresent(const std::string& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceW(manager, ToWide(name).c_str(), DELETE);
  if (service != nullptr) {
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

constexpr DWORD kExitUsageStatus = 0xFFFFFFFF;
constexpr DWORD kServiceDoesNotExist = 1060;  // ERROR_SERVICE_DOES_NOT_EXIST

class PellamProgram : public testing::Test {
 protected:
  void TearDown() override { DeleteServiceIfPresent(name_); }

  const std::string name_ = "OrvelPellamTest" + std::to_string(GetCurrentProcessId());
};

TEST_F(PellamProgram, RegistersAKernelDriverServiceAndRemovesIt) {
  ASSERT_EQ(QueryService(name_).error, kServiceDoesNotExist);

  EXPECT_EQ(RunPellam(name_), 0u);
  const Lookup registered = QueryService(name_);
  ASSERT_TRUE(registered.config.has_value()) << "error " << registered.error;
  EXPECT_EQ(registered.config->type, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(registered.config->start_type, static_cast<DWORD>(SERVICE_DEMAND_START));
  const std::string suffix = Lower("\\drivers\\" + name_ + ".sys");
  const std::string path = Lower(registered.config->binary_path);
  EXPECT_TRUE(path.size() > suffix.size() &&
              path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      << registered.config->binary_path;

  EXPECT_EQ(RunPellam("-u " + name_), 0u);
  EXPECT_EQ(QueryService(name_).error, kServiceDoesNotExist);
}

TEST_F(PellamProgram, LibraryFailureEndsWithStatusOne) {
  ASSERT_EQ(RunPellam("/x " + name_), 0u);
  EXPECT_EQ(RunPellam(name_), 1u);  // the service exists already
  EXPECT_EQ(RunPellam("/u " + name_), 0u);
  EXPECT_EQ(RunPellam("/u " + name_), 1u);  // nothing left to remove
}

TEST_F(PellamProgram, BadCommandLineShowsTheUsageAndRegistersNothing) {
  EXPECT_EQ(RunPellam(""), kExitUsageStatus);
  EXPECT_EQ(RunPellam("-u"), kExitUsageStatus);
  // The name attached to the switch is no name.
  EXPECT_EQ(RunPellam("-x" + name_), kExitUsageStatus);
  EXPECT_EQ(QueryService(name_).error, kServiceDoesNotExist);
}

// The program's logic over the system's character stepping, with the usage
// message caught by a recording message box.
TEST(PellamWindows, UsageTextThroughTheMessageBoxPort) {
  platform::sim::MessageBoxes boxes;
  platform::sim::Netsieve netsieve;
  EXPECT_EQ(Main("-u", platform::SystemAnsiText(), boxes, netsieve), -1);
  const auto shown = boxes.ShownBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, kUsageText);
  EXPECT_EQ(shown[0].caption, "tolvane");
  EXPECT_TRUE(netsieve.Calls().empty());

  EXPECT_EQ(Main("first -u a b", platform::SystemAnsiText(), boxes, netsieve), 1);
  ASSERT_EQ(netsieve.Calls().size(), 1u);
  EXPECT_EQ(netsieve.Calls()[0].name, "a b");
}

TEST(PellamWindows, MessageBoxWithoutADisplayFailsAtOnce) {
  char display[256];
  if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) != 0) {
    GTEST_SKIP() << "a display is present; a real box would wait for a person";
  }
  const auto answer =
      platform::SystemMessageBoxApi().ShowMessageBox("text", "caption", platform::kMessageBoxOk);
  EXPECT_FALSE(answer.ok());
}

// Run with a Japanese locale, which Wine turns into the ANSI code page 932,
// by the second test entry of this program (see CMakeLists.txt).
class PellamShiftJis : public testing::Test {
 protected:
  void SetUp() override {
    // Without the locale this case proves nothing, so it fails instead of
    // passing unseen.
    ASSERT_EQ(GetACP(), 932u) << "the ANSI code page is " << GetACP()
                              << ", not 932: is the ja_JP.UTF-8 locale installed "
                                 "(scripts/deps.sh)?";
  }
};

TEST_F(PellamShiftJis, SystemSteppingMatchesTheModel) {
  platform::sim::AnsiCodePage model = platform::sim::AnsiCodePage::ShiftJis();
  for (int first = 1; first < 256; ++first) {
    for (const char second : {'-', '/', 'u', ' ', '\x81', '\0'}) {
      const char text[] = {static_cast<char>(first), second, 'x', '\0'};
      SCOPED_TRACE(testing::Message() << "bytes " << first << ", " << int(second));
      EXPECT_EQ(platform::SystemAnsiText().NextCharacter(text) - text,
                model.NextCharacter(text) - text);
    }
  }
}

TEST_F(PellamShiftJis, DoubleByteCharactersAreSteppedOverWhole) {
  ExpectParses(platform::SystemAnsiText(), ShiftJisCases());
}

}  // namespace
}  // namespace orvel::driver_registration
