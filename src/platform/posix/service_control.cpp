// A Linux process is never started by the Windows service control manager:
// the dispatcher fails as it does on Windows for an ordinary process, and
// the manager cannot be reached. Host programs that run the service use
// the simulated manager (sim/service_manager.h).
#include "platform/service_control.h"

namespace orvel::platform {
namespace {

constexpr uint32_t kErrorNotSupported = 50;

Error notSupported() { return Error::FromWindows(kErrorNotSupported); }

class UnsupportedServiceControl final : public ServiceControl {
 public:
  Status StartServiceCtrlDispatcher(std::string_view, ServiceMain) override {
    return Error::FromWindows(kErrorFailedServiceControllerConnect);
  }
  Result<uintptr_t> RegisterServiceCtrlHandlerEx(std::string_view, ServiceControlHandler) override {
    return notSupported();
  }
  Status SetServiceStatus(uintptr_t, const ServiceStatus&) override { return notSupported(); }
  Result<ScHandle> OpenSCManager(uint32_t) override { return notSupported(); }
  Result<ScHandle> OpenService(ScHandle, std::string_view, uint32_t) override {
    return notSupported();
  }
  Result<ServiceConfig> QueryServiceConfig(ScHandle) override { return notSupported(); }
  Result<ServiceLockStatus> QueryServiceLockStatus(ScHandle) override { return notSupported(); }
  Status CloseServiceHandle(ScHandle) override { return notSupported(); }
};

}  // namespace

ServiceControl& SystemServiceControl() {
  static UnsupportedServiceControl control;
  return control;
}

}  // namespace orvel::platform
