#include "platform/service/service_control.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

using win32::LastError;

class Win32Service final : public ServiceHandle {
 public:
  explicit Win32Service(win32::UniqueServiceHandle handle) : handle_(std::move(handle)) {}

  Result<ServiceConfig> QueryConfig() override {
    DWORD needed = 0;
    if (QueryServiceConfigW(handle_.Get(), nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return LastError();
    }
    std::vector<uint64_t> buffer((needed + 7) / 8);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(handle_.Get(), config, needed, &needed)) return LastError();
    ServiceConfig out;
    out.start_type = config->dwStartType;
    if (config->lpDisplayName != nullptr) out.display_name = win32::FromWide(config->lpDisplayName);
    if (config->lpBinaryPathName != nullptr) {
      out.binary_path_name = win32::FromWide(config->lpBinaryPathName);
    }
    return out;
  }

  Result<ServiceProcessStatus> QueryStatusEx() override {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(handle_.Get(), SC_STATUS_PROCESS_INFO,
                                reinterpret_cast<BYTE*>(&status), sizeof status, &needed)) {
      return LastError();
    }
    return ServiceProcessStatus{status.dwCurrentState, status.dwProcessId};
  }

  Status Control(uint32_t control) override {
    // ControlService requires somewhere to write the service's status; the contents are not passed
    // on.
    SERVICE_STATUS status{};
    if (!::ControlService(handle_.Get(), control, &status)) return LastError();
    return Ok();
  }

 private:
  win32::UniqueServiceHandle handle_;
};

class Win32Manager final : public ServiceManagerHandle {
 public:
  explicit Win32Manager(win32::UniqueServiceHandle handle) : handle_(std::move(handle)) {}

  Result<std::unique_ptr<ServiceHandle>> OpenServiceByName(std::string_view name,
                                                           uint32_t access) override {
    win32::UniqueServiceHandle service(
        OpenServiceW(handle_.Get(), win32::ToWide(name).c_str(), access));
    if (!service) return LastError();
    return std::unique_ptr<ServiceHandle>(new Win32Service(std::move(service)));
  }

 private:
  win32::UniqueServiceHandle handle_;
};

class Win32ServiceControl final : public ServiceControl {
 public:
  Result<std::unique_ptr<ServiceManagerHandle>> OpenManager(uint32_t access) override {
    // Null machine and database names select the local computer and its active services database.
    win32::UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
    if (!manager) return LastError();
    return std::unique_ptr<ServiceManagerHandle>(new Win32Manager(std::move(manager)));
  }
};

}  // namespace

ServiceControl& SystemServiceControl() {
  // Built on first use; C++ makes that initialization happen once even with several threads.
  static Win32ServiceControl control;
  return control;
}

}  // namespace orvel::platform
