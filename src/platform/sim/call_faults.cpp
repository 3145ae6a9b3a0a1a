#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

std::optional<Error> CallFaults::Enter(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(name);
  if (it == counts_.end()) it = counts_.emplace(std::string(name), 0).first;
  const int occurrence = ++it->second;
  calls_.push_back(std::string(name) + "#" + std::to_string(occurrence));
  auto planned = planned_.find({std::string(name), occurrence});
  if (planned == planned_.end()) return std::nullopt;
  ++fired_;
  return Error::FromWindows(planned->second);
}

void CallFaults::FailOnce(std::string_view name, int occurrence, uint32_t code) {
  std::lock_guard lock(mutex_);
  planned_[{std::string(name), occurrence}] = code;
}

std::vector<std::string> CallFaults::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int CallFaults::Count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}

int CallFaults::Fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

void CallFaults::Reset() {
  std::lock_guard lock(mutex_);
  counts_.clear();
  planned_.clear();
  calls_.clear();
  fired_ = 0;
}

}  // namespace orvel::platform::sim
