// orvel_dnscache.exe: the DNS client service "dnscache" of a Wine prefix
// that plays a Windows 10 older than version 2004 (never shipped; see
// scripts/wine-service.sh --old-windows). Such a system has no
// SetInterfaceDnsSettings: a program writes an interface's servers and
// search list to the interface's registry key and tells the DNS client
// that its parameters changed. This service takes that control and hands
// it to the simulated system process, which holds the IP stack: it writes
// dnscache-<n>.txt to the stand-ins' folder and waits (bounded) until the
// system process has read the registry and renamed it to .done, so that,
// as on Windows, the settings are in effect once the control returns.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "standins/system/standin_files.h"

namespace {

namespace standin = orvel::standin;

constexpr wchar_t kServiceName[] = L"dnscache";
// How long a parameter change may wait for the system process.
constexpr auto kApplyBound = std::chrono::seconds(5);
// The runs stop the service; one that never does (its script was killed)
// does not keep it for longer than any run lasts.
constexpr DWORD kLongestRunMs = 15 * 60 * 1000;

SERVICE_STATUS_HANDLE status_handle = nullptr;
HANDLE stop_event = nullptr;
std::atomic<int> changes{0};

void report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PARAMCHANGE : 0;
  SetServiceStatus(status_handle, &status);
}

// Hands one parameter change to the system process and waits until it has
// been applied, or the bound has passed.
void paramChange() {
  const std::wstring name = L"dnscache-" + std::to_wstring(++changes);
  standin::WriteStateFile(name + L".txt", "paramchange\n");
  const auto deadline = std::chrono::steady_clock::now() + kApplyBound;
  while (!standin::ReadStateFile(name + L".done")) {
    if (std::chrono::steady_clock::now() >= deadline) {
      standin::WriteStateFile(name + L".late", "not applied within 5 s\n");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

DWORD WINAPI onControl(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_PARAMCHANGE:
      paramChange();
      return NO_ERROR;
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING);
      SetEvent(stop_event);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  status_handle = RegisterServiceCtrlHandlerExW(kServiceName, onControl, nullptr);
  if (status_handle == nullptr) return;
  report(SERVICE_RUNNING);
  WaitForSingleObject(stop_event, kLongestRunMs);
  report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wchar_t name[] = L"dnscache";
  const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
