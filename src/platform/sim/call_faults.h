// Records the platform calls a simulated port receives, by name, and fails
// a chosen occurrence of a chosen call with a Windows error code. Simulated
// ports of the service (service manager, child processes) take one, and
// recording wrappers can put any other port behind one, so a test can list
// every call a run made and then fail each of them in turn.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvel::platform::sim {

class CallFaults {
 public:
  // Counts one call of `name` and returns the error planned for it, if any.
  std::optional<Error> Enter(std::string_view name);

  // Fails the `occurrence`-th call (1 is the first) of `name` with `code`.
  void FailOnce(std::string_view name, int occurrence, uint32_t code);

  // Every call so far, in order, as "name#occurrence".
  std::vector<std::string> Calls() const;
  int Count(std::string_view name) const;
  // Planned failures that have happened.
  int Fired() const;
  void Reset();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> counts_;
  std::map<std::pair<std::string, int>, uint32_t> planned_;
  std::vector<std::string> calls_;
  int fired_ = 0;
};

}  // namespace orvel::platform::sim
