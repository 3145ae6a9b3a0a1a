// A Linux process is never started by the Windows service control manager:
// the dispatcher fails as it does on Windows for an ordinary process, and
// the manager cannot be reached. Host programs that run the service use
// the simulated manager (sim/dispatching_service_manager.h).
#include "platform/service_dispatcher.h"

namespace orvel::platform {
namespace {

constexpr uint32_t kErrorNotSupported = 50;

Error notSupported() { return Error::FromWindows(kErrorNotSupported); }

class UnsupportedServiceControl final : public ServiceDispatcher {
 public:
  Status StartServiceCtrlDispatcher(std::string_view, ServiceMain) override {
    return Error::FromWindows(kErrorFailedServiceControllerConnect);
  }
  Result<uintptr_t> RegisterServiceCtrlHandlerEx(std::string_view, ServiceControlHandler) override {
    return notSupported();
  }
  Status SetServiceStatus(uintptr_t, const ServiceStatus&) override { return notSupported(); }
  Result<ScHandle> OpenSCManager(uint32_t) override { return notSupported(); }
  Result<ServiceLockStatus> QueryServiceLockStatus(ScHandle) override { return notSupported(); }
  Status CloseServiceHandle(ScHandle) override { return notSupported(); }
};

}  // namespace

ServiceDispatcher& SystemServiceDispatcher() {
  static UnsupportedServiceControl control;
  return control;
}

}  // namespace orvel::platform
