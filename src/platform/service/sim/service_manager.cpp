#include "platform/service/sim/service_manager.h"
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

// Folds ASCII letters only, so "MyService" and "myservice" share one key while other bytes stay as
// they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

class ServiceManager::Handle final : public ServiceHandle {
 public:
  Handle(ServiceManager& sm, std::string name, uint32_t access)
      : sm_(sm), name_(std::move(name)), access_(access) {}
  ~Handle() override {
    std::lock_guard lock(sm_.mutex_);
    --sm_.open_handles_;
  }

  Result<ServiceConfig> QueryConfig() override {
    if (sm_.faults != nullptr) {
      if (auto injected = sm_.faults->Enter("QueryServiceConfigW")) return *injected;
    }
    if ((access_ & kServiceQueryConfig) == 0) return Error::FromWindows(kErrorAccessDenied);
    std::lock_guard lock(sm_.mutex_);
    const Service& s = sm_.services_.at(name_);
    return ServiceConfig{s.start_type, s.display_name, s.binary_path_name};
  }

  Result<ServiceProcessStatus> QueryStatusEx() override {
    if (sm_.faults != nullptr) {
      if (auto injected = sm_.faults->Enter("QueryServiceStatusEx")) return *injected;
    }
    if ((access_ & kServiceQueryStatus) == 0) return Error::FromWindows(kErrorAccessDenied);
    std::lock_guard lock(sm_.mutex_);
    const Service& s = sm_.services_.at(name_);
    return ServiceProcessStatus{s.current_state, s.process_id};
  }

  Status Control(uint32_t control) override {
    if (control == kServiceControlParamChange && (access_ & kServicePauseContinue) == 0) {
      return Error::FromWindows(kErrorAccessDenied);
    }
    std::lock_guard lock(sm_.mutex_);
    Service& s = sm_.services_.at(name_);
    // Recorded before the disabled check, so Controls also lists those a disabled service refused,
    // but not those stopped by the access check above.
    s.controls.push_back(control);
    // A service that cannot run does not take controls.
    if (s.start_type == kServiceDisabled) return Error::FromWindows(kErrorServiceNotActive);
    return Ok();
  }

 private:
  ServiceManager& sm_;
  std::string name_;
  uint32_t access_;
};

class ServiceManager::Manager final : public ServiceManagerHandle {
 public:
  explicit Manager(ServiceManager& sm) : sm_(sm) {}
  // Handles refer to the ServiceManager and not to this object, so a service handle may outlive
  // the manager it came from.
  ~Manager() override {
    std::lock_guard lock(sm_.mutex_);
    --sm_.open_handles_;
  }

  Result<std::unique_ptr<ServiceHandle>> OpenServiceByName(std::string_view name,
                                                           uint32_t access) override {
    if (sm_.faults != nullptr) {
      if (auto injected = sm_.faults->Enter("OpenServiceW")) return *injected;
    }
    std::lock_guard lock(sm_.mutex_);
    const std::string key = lower(name);
    if (sm_.services_.count(key) == 0) return Error::FromWindows(kErrorServiceDoesNotExist);
    // Raised only once the name is found, so a failed open leaves the count unchanged; ~Handle
    // takes it back.
    ++sm_.open_handles_;
    return std::unique_ptr<ServiceHandle>(new Handle(sm_, key, access));
  }

 private:
  ServiceManager& sm_;
};

void ServiceManager::AddService(std::string name, std::string display_name, uint32_t start_type,
                                std::string binary_path_name) {
  std::lock_guard lock(mutex_);
  Service& s = services_[lower(name)];
  s.display_name = std::move(display_name);
  s.start_type = start_type;
  s.binary_path_name = std::move(binary_path_name);
}

void ServiceManager::SetServiceProcess(const std::string& name, uint32_t current_state,
                                       uint32_t process_id) {
  std::lock_guard lock(mutex_);
  Service& s = services_.at(lower(name));
  s.current_state = current_state;
  s.process_id = process_id;
}

void ServiceManager::FailConnect(uint32_t windows_code) {
  std::lock_guard lock(mutex_);
  connect_failure_ = windows_code;
}

std::vector<uint32_t> ServiceManager::Controls(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = services_.find(lower(name));
  // An unknown name gives an empty list, the same as a service that received nothing.
  return it == services_.end() ? std::vector<uint32_t>{} : it->second.controls;
}

int ServiceManager::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return open_handles_;
}

Result<std::unique_ptr<ServiceManagerHandle>> ServiceManager::OpenManager(uint32_t) {
  if (faults != nullptr) {
    if (auto injected = faults->Enter("OpenSCManagerW")) return *injected;
  }
  std::lock_guard lock(mutex_);
  // An injected fault takes precedence over this lasting failure, and neither raises the open
  // count.
  if (connect_failure_) return Error::FromWindows(*connect_failure_);
  ++open_handles_;
  return std::unique_ptr<ServiceManagerHandle>(new Manager(*this));
}

}  // namespace orvel::platform::sim
