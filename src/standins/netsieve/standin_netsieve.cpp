// Stand-in for the packet-filter control library, for tests under Windows or
// Wine (never shipped). Registering creates a demand-start kernel-driver
// service named after the driver for <system directory>\drivers\<name>.sys;
// unregistering deletes that service. A failure returns NF_STATUS_FAIL and
// leaves the service manager's reason in the thread's last error.
#include <windows.h>

#include <string>

#include "platform/libraries/win32/netsieve/netsieve_exports.h"

namespace {

// Owns one service-manager handle.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle_ != nullptr) {
      // Closing must not hide the reason of an earlier failure.
      const DWORD error = GetLastError();
      CloseServiceHandle(handle_);
      SetLastError(error);
    }
  }
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

std::string driverFile(const char* name) {
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(system, length) + "\\drivers\\" + name + ".sys";
}

}  // namespace

namespace nfapi {

NF_STATUS nf_registerDriver(const char* driverName) {
  const std::string file = driverFile(driverName);
  if (file.empty()) return NF_STATUS_FAIL;
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return NF_STATUS_FAIL;
  ServiceHandle service(CreateServiceA(manager.get(), driverName, driverName, SERVICE_QUERY_STATUS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                       SERVICE_ERROR_NORMAL, file.c_str(), nullptr, nullptr,
                                       nullptr, nullptr, nullptr));
  return service ? NF_STATUS_SUCCESS : NF_STATUS_FAIL;
}

NF_STATUS nf_unRegisterDriver(const char* driverName) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return NF_STATUS_FAIL;
  ServiceHandle service(OpenServiceA(manager.get(), driverName, DELETE));
  if (!service) return NF_STATUS_FAIL;
  return DeleteService(service.get()) ? NF_STATUS_SUCCESS : NF_STATUS_FAIL;
}

}  // namespace nfapi
