/*
 * Simulates driver registration with a map from lower-case service name to driver file path.
 * Register and unregister record the call first, then give a status set by FailWith precedence
 * over the real outcome. One mutex guards the call list, the map and that status.
 */
#include "platform/libraries/sim/netsieve.h"

#include <algorithm>
#include <cctype>

namespace orvel::platform::sim {
namespace {

// Service names compare without regard to case.
std::string serviceKey(const std::string& name) {
  std::string key = name;
  // Taking the character as unsigned matters: std::tolower is undefined for negative values other
  // than EOF.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

bool validServiceName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

Netsieve::Netsieve(std::string drivers_directory)
    : drivers_directory_(std::move(drivers_directory)) {}

// There is no way back to normal behaviour, and while a status is set the registrations stay as
// they are.
void Netsieve::FailWith(NetsieveStatus status) {
  std::lock_guard lock(mutex_);
  failure_ = status;
}

std::vector<Netsieve::Call> Netsieve::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<std::string> Netsieve::DriverFile(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = registered_.find(serviceKey(name));
  if (it == registered_.end()) return std::nullopt;
  return it->second;
}

NetsieveStatus Netsieve::RegisterDriver(const std::string& name) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Operation::kRegister, name});
  if (failure_) return *failure_;
  if (!validServiceName(name)) return kNetsieveFailure;
  // emplace keeps an existing entry: after "Foo", registering "foo" fails and the file remains
  // Foo.sys.
  const auto [it, added] =
      registered_.emplace(serviceKey(name), drivers_directory_ + "\\" + name + ".sys");
  return added ? kNetsieveSuccess : kNetsieveFailure;
}

NetsieveStatus Netsieve::UnregisterDriver(const std::string& name) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Operation::kUnregister, name});
  if (failure_) return *failure_;
  return registered_.erase(serviceKey(name)) == 1 ? kNetsieveSuccess : kNetsieveFailure;
}

}  // namespace orvel::platform::sim
