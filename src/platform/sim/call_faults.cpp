/*
 * Counts each simulated platform call by name and by name plus calling task, and decides whether
 * that call fails. Plans are stored first, and Enter then looks them up with the counts it has
 * just raised, logging the call whether it fails or not. One mutex guards the counts, plans and
 * logs, so threads get distinct occurrence numbers; the task name is per thread and needs no lock.
 */
#include "platform/sim/call_faults.h"

#include <algorithm>
#include <cstring>

namespace orvel::platform::sim {
namespace {

// The task a thread runs, as a fixed buffer rather than a std::string. In
// the Windows build (MinGW's emulated thread_local) the heap buffer of a
// thread_local std::string was freed twice as its thread ended, which
// crashed the simulated machine inside tunnelconf.exe now and then; a
// character array has nothing to free.
struct callerName {
  char text[64];
  // The text has no terminating zero, so this length is the only mark of its end; 0 means no task
  // was named.
  size_t size;
};
thread_local callerName current_caller{};

}  // namespace

void CallFaults::SetCaller(std::string_view caller) {
  // A name over 64 bytes is cut, and the cut form is what FailOnceFrom has to match.
  current_caller.size = std::min(caller.size(), sizeof current_caller.text);
  std::memcpy(current_caller.text, caller.data(), current_caller.size);
}

std::optional<Error> CallFaults::Enter(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(name);
  if (it == counts_.end()) it = counts_.emplace(std::string(name), 0).first;
  const int occurrence = ++it->second;
  calls_.push_back(std::string(name) + "#" + std::to_string(occurrence));
  std::string caller = current_caller.size == 0
                           ? std::string(kService)
                           : std::string(current_caller.text, current_caller.size);
  const int caller_occurrence = ++caller_counts_[{std::string(name), caller}];
  std::optional<uint32_t> code;
  // The first matching plan wins: overall occurrence, then the caller's occurrence, then the
  // repeated failure. A repeated failure is not used up by a call that an earlier plan fails.
  if (auto planned = planned_.find({std::string(name), occurrence}); planned != planned_.end()) {
    code = planned->second;
  } else if (auto from = planned_from_.find({std::string(name), caller, caller_occurrence});
             from != planned_from_.end()) {
    code = from->second;
  } else if (auto repeated = repeated_.find(name); repeated != repeated_.end()) {
    code = repeated->second.code;
    // With a count of 2, the first failure leaves 1 and the second reaches 0 and drops the plan.
    // kEvery is tested first so that it is never decremented.
    if (repeated->second.remaining != kEvery && --repeated->second.remaining == 0) {
      repeated_.erase(repeated);
    }
  }
  records_.push_back(Call{std::string(name), occurrence, std::move(caller), caller_occurrence});
  if (!code) return std::nullopt;
  ++fired_;
  return Error::FromWindows(*code);
}

void CallFaults::FailOnce(std::string_view name, int occurrence, uint32_t code) {
  std::lock_guard lock(mutex_);
  // Occurrences count from the last Reset, not from now: after three calls, a plan for occurrence
  // 2 cannot fire.
  planned_[{std::string(name), occurrence}] = code;
}

void CallFaults::FailNext(std::string_view name, int count, uint32_t code) {
  std::lock_guard lock(mutex_);
  // A stored 0 would drop to -1 on its first use, which is kEvery, and fail without end. An
  // earlier plan for the name stays.
  if (count <= 0) return;
  repeated_.insert_or_assign(std::string(name), Repeated{code, count});
}

void CallFaults::FailEvery(std::string_view name, uint32_t code) {
  std::lock_guard lock(mutex_);
  repeated_.insert_or_assign(std::string(name), Repeated{code, kEvery});
}

void CallFaults::Clear(std::string_view name) {
  std::lock_guard lock(mutex_);
  // Only plans go; the counts run on, so later occurrence numbers do not restart.
  if (auto it = repeated_.find(name); it != repeated_.end()) repeated_.erase(it);
  std::erase_if(planned_, [&](const auto& entry) { return entry.first.first == name; });
  std::erase_if(planned_from_, [&](const auto& entry) { return std::get<0>(entry.first) == name; });
}

std::vector<std::string> CallFaults::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void CallFaults::FailOnceFrom(std::string_view name, std::string_view caller, int occurrence,
                              uint32_t code) {
  std::lock_guard lock(mutex_);
  planned_from_[{std::string(name), std::string(caller), occurrence}] = code;
}

std::vector<CallFaults::Call> CallFaults::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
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
  // Numbering restarts at 1, while each thread keeps the task name it set.
  counts_.clear();
  planned_.clear();
  calls_.clear();
  records_.clear();
  caller_counts_.clear();
  planned_from_.clear();
  repeated_.clear();
  fired_ = 0;
}

}  // namespace orvel::platform::sim
