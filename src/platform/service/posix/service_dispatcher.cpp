// A Linux process is never started by the Windows service control manager:
// the dispatcher fails as it does on Windows for an ordinary process, and
// the manager cannot be reached. Host programs that run the service use
// the simulated manager (sim/dispatching_service_manager.h).
#include "platform/service/service_dispatcher.h"
#include "platform/posix/posix_errors.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

class UnsupportedServiceControl final : public ServiceDispatcher {
 public:
  Status StartServiceCtrlDispatcher(std::string_view, ServiceMain) override {
    return Error::FromWindows(kErrorFailedServiceControllerConnect);
  }
  Result<uintptr_t> RegisterServiceCtrlHandlerEx(std::string_view, ServiceControlHandler) override {
    return posix::NotSupported();
  }
  Status SetServiceStatus(uintptr_t, const ServiceStatus&) override {
    return posix::NotSupported();
  }
  Result<ScHandle> OpenSCManager(uint32_t) override { return posix::NotSupported(); }
  Result<ServiceLockStatus> QueryServiceLockStatus(ScHandle) override {
    return posix::NotSupported();
  }
  Status CloseServiceHandle(ScHandle) override { return posix::NotSupported(); }
};

}  // namespace

ServiceDispatcher& SystemServiceDispatcher() {
  static UnsupportedServiceControl control;
  return control;
}

}  // namespace orvel::platform
