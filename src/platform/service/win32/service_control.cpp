#include "platform/service/service_control.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

using win32::LastError;

class Win32Service final : public ServiceHandle {
 public:
  explicit Win32Service(SC_HANDLE handle) : handle_(handle) {}
  ~Win32Service() override { CloseServiceHandle(handle_); }

  Result<ServiceConfig> QueryConfig() override {
    DWORD needed = 0;
    if (QueryServiceConfigW(handle_, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return LastError();
    }
    std::vector<uint64_t> buffer((needed + 7) / 8);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(handle_, config, needed, &needed)) return LastError();
    ServiceConfig out;
    out.start_type = config->dwStartType;
    if (config->lpDisplayName != nullptr) out.display_name = win32::FromWide(config->lpDisplayName);
    return out;
  }

  Status Control(uint32_t control) override {
    SERVICE_STATUS status{};
    if (!::ControlService(handle_, control, &status)) return LastError();
    return Ok();
  }

 private:
  SC_HANDLE handle_;
};

class Win32Manager final : public ServiceManagerHandle {
 public:
  explicit Win32Manager(SC_HANDLE handle) : handle_(handle) {}
  ~Win32Manager() override { CloseServiceHandle(handle_); }

  Result<std::unique_ptr<ServiceHandle>> OpenServiceByName(std::string_view name,
                                                           uint32_t access) override {
    SC_HANDLE service = OpenServiceW(handle_, win32::ToWide(name).c_str(), access);
    if (service == nullptr) return LastError();
    return std::unique_ptr<ServiceHandle>(new Win32Service(service));
  }

 private:
  SC_HANDLE handle_;
};

class Win32ServiceControl final : public ServiceControl {
 public:
  Result<std::unique_ptr<ServiceManagerHandle>> OpenManager(uint32_t access) override {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
    if (manager == nullptr) return LastError();
    return std::unique_ptr<ServiceManagerHandle>(new Win32Manager(manager));
  }
};

}  // namespace

ServiceControl& SystemServiceControl() {
  static Win32ServiceControl control;
  return control;
}

}  // namespace orvel::platform
