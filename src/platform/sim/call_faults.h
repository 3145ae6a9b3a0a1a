// Records the platform calls a simulated port receives, by name, and fails
// a chosen occurrence of a chosen call with a Windows error code. Every
// simulated component of the machine (IP stack, driver, filtering engine,
// token, service manager, registry, files...) takes one, so a test can list
// every call a run made and then fail each of them in turn. Each call is
// recorded with its caller: the task the calling thread said it runs
// (SetCaller), or the service's own sequence when it said nothing.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"

namespace orvel::platform::sim {

class CallFaults {
 public:
  // Counts one call of `name` and returns the error planned for it, if any.
  std::optional<Error> Enter(std::string_view name);

  // Fails the `occurrence`-th call (1 is the first) of `name` with `code`.
  void FailOnce(std::string_view name, int occurrence, uint32_t code);
  // The same, counting only the calls of `name` that `caller` makes.
  void FailOnceFrom(std::string_view name, std::string_view caller, int occurrence, uint32_t code);
  // Fails the next `count` calls of `name` with `code`.
  void FailNext(std::string_view name, int count, uint32_t code);
  // Fails every call of `name` with `code` from now until Clear.
  void FailEvery(std::string_view name, uint32_t code);
  // Drops the failures planned for `name` that have not happened yet.
  void Clear(std::string_view name);

  // Names the task the calling thread runs, for the calls it makes from
  // now on; the thread keeps it until it ends.
  static void SetCaller(std::string_view caller);
  // What a thread that named no task is recorded as.
  static constexpr std::string_view kService = "service";

  // Every call so far, in order, as "name#occurrence".
  std::vector<std::string> Calls() const;
  struct Call {
    std::string name;
    int occurrence = 0;
    std::string caller;
    // Among the calls of `name` that `caller` made.
    int caller_occurrence = 0;
  };
  // Every call so far, in order, with its caller.
  std::vector<Call> Records() const;
  int Count(std::string_view name) const;
  // Planned failures that have happened.
  int Fired() const;
  void Reset();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> counts_;
  std::map<std::pair<std::string, int>, uint32_t> planned_;
  std::vector<std::string> calls_;
  std::vector<Call> records_;
  std::map<std::pair<std::string, std::string>, int> caller_counts_;
  std::map<std::tuple<std::string, std::string, int>, uint32_t> planned_from_;
  struct Repeated {
    uint32_t code = 0;
    int remaining = 0;  // kEvery: no end
  };
  static constexpr int kEvery = -1;
  std::map<std::string, Repeated, std::less<>> repeated_;
  int fired_ = 0;
};

}  // namespace orvel::platform::sim
