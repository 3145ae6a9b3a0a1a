// A service control manager in memory: named services with a display name
// and start type, the controls each has received, and the access each open
// asked for. Opening a service that does not exist fails with
// ERROR_SERVICE_DOES_NOT_EXIST; a control or query without the right
// access fails with ERROR_ACCESS_DENIED, as Windows does.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/service/service_control.h"
#include "platform/service/service_dispatcher.h"
#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

class ServiceManager final : public ServiceControl {
 public:
  void AddService(std::string name, std::string display_name, uint32_t start_type,
                  std::string binary_path_name = {});
  // The service's state and the process that runs it (0: none), as
  // QueryServiceStatusEx reports them; a service starts stopped.
  void SetServiceProcess(const std::string& name, uint32_t current_state, uint32_t process_id);
  // Every OpenSCManager fails with this code from now on.
  void FailConnect(uint32_t windows_code);

  // Controls sent to `name`, in order.
  std::vector<uint32_t> Controls(const std::string& name) const;
  // Handles open right now (managers and services).
  int OpenHandles() const;

  Result<std::unique_ptr<ServiceManagerHandle>> OpenManager(uint32_t access) override;

  // With faults, each call is recorded there and can be failed (set
  // before the first call).
  CallFaults* faults = nullptr;

 private:
  struct Service {
    std::string display_name;
    uint32_t start_type = 0;
    std::string binary_path_name;
    std::vector<uint32_t> controls;
    uint32_t current_state = kServiceStopped;
    uint32_t process_id = 0;
  };
  class Manager;
  class Handle;

  mutable std::mutex mutex_;
  std::map<std::string, Service> services_;  // by lower-case name
  std::optional<uint32_t> connect_failure_;
  int open_handles_ = 0;
};

}  // namespace orvel::platform::sim
