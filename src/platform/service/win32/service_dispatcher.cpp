// Windows side of the service-control port. The dispatcher calls plain
// functions, so the one service's main function and handler are reached
// through a process-wide slot (a process runs one dispatcher) and the
// handler's context pointer.
// windows.h first: its names (CreateProcess, ...) are macros, and the
// port's methods must be renamed the same way here and in the header.
#include <windows.h>

#include "platform/service/service_dispatcher.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

using win32::LastError;

SC_HANDLE ToHandle(ScHandle handle) { return reinterpret_cast<SC_HANDLE>(handle); }
ScHandle FromHandle(SC_HANDLE handle) { return reinterpret_cast<ScHandle>(handle); }

// Set by StartServiceCtrlDispatcher before the dispatcher runs, read by the
// dispatcher's thread for the service.
ServiceMain* g_service_main = nullptr;

void WINAPI serviceMainTrampoline(DWORD argc, LPWSTR* argv) {
  std::vector<std::string> args;
  for (DWORD i = 0; i < argc; ++i) args.push_back(win32::FromWide(argv[i]));
  (*g_service_main)(std::move(args));
}

DWORD WINAPI handlerTrampoline(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context) {
  auto* handler = static_cast<ServiceControlHandler*>(context);
  return (*handler)(control, event_type, reinterpret_cast<uintptr_t>(event_data));
}

std::string optionalText(const wchar_t* text) { return text ? win32::FromWide(text) : ""; }

class Win32ServiceDispatcher final : public ServiceDispatcher {
 public:
  Status StartServiceCtrlDispatcher(std::string_view name, ServiceMain main) override {
    std::wstring wide_name = win32::ToWide(name);
    g_service_main = &main;
    SERVICE_TABLE_ENTRYW table[2] = {{wide_name.data(), serviceMainTrampoline}, {nullptr, nullptr}};
    const BOOL ok = ::StartServiceCtrlDispatcherW(table);
    const DWORD error = ::GetLastError();
    g_service_main = nullptr;
    if (!ok) return win32::WindowsFailure(error);
    return Ok();
  }

  Result<uintptr_t> RegisterServiceCtrlHandlerEx(std::string_view name,
                                                 ServiceControlHandler handler) override {
    // The manager may call the handler until the process ends, so it lives
    // as long.
    auto owned = std::make_unique<ServiceControlHandler>(std::move(handler));
    ServiceControlHandler* kept = owned.get();
    {
      std::lock_guard lock(handlers_mutex_);
      handlers_.push_back(std::move(owned));
    }
    SERVICE_STATUS_HANDLE status =
        ::RegisterServiceCtrlHandlerExW(win32::ToWide(name).c_str(), handlerTrampoline, kept);
    if (status == nullptr) return LastError();
    return reinterpret_cast<uintptr_t>(status);
  }

  Status SetServiceStatus(uintptr_t status_handle, const ServiceStatus& status) override {
    SERVICE_STATUS native{};
    native.dwServiceType = status.ServiceType;
    native.dwCurrentState = status.State;
    native.dwControlsAccepted = status.Accepts;
    native.dwWin32ExitCode = status.Win32ExitCode;
    native.dwServiceSpecificExitCode = status.ServiceSpecificExitCode;
    native.dwCheckPoint = status.CheckPoint;
    native.dwWaitHint = status.WaitHint;
    if (!::SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(status_handle), &native)) {
      return LastError();
    }
    return Ok();
  }

  Result<ScHandle> OpenSCManager(uint32_t access) override {
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, access);
    if (manager == nullptr) return LastError();
    return FromHandle(manager);
  }

  Result<ServiceLockStatus> QueryServiceLockStatus(ScHandle manager) override {
    std::vector<uint8_t> buffer(1024);
    for (;;) {
      DWORD needed = 0;
      auto* lock = reinterpret_cast<QUERY_SERVICE_LOCK_STATUSW*>(buffer.data());
      if (::QueryServiceLockStatusW(ToHandle(manager), lock, static_cast<DWORD>(buffer.size()),
                                    &needed)) {
        ServiceLockStatus out;
        out.locked = lock->fIsLocked != 0;
        out.owner = optionalText(lock->lpLockOwner);
        out.duration_seconds = lock->dwLockDuration;
        return out;
      }
      const DWORD error = ::GetLastError();
      if (error != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) {
        return win32::WindowsFailure(error);
      }
      buffer.resize(needed);
    }
  }

  Status CloseServiceHandle(ScHandle handle) override {
    if (!::CloseServiceHandle(ToHandle(handle))) return LastError();
    return Ok();
  }

 private:
  std::mutex handlers_mutex_;
  std::vector<std::unique_ptr<ServiceControlHandler>> handlers_;
};

}  // namespace

ServiceDispatcher& SystemServiceDispatcher() {
  static Win32ServiceDispatcher control;
  return control;
}

}  // namespace orvel::platform
