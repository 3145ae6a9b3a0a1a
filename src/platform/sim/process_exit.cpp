/*
 * Records exit requests and stack-dump calls for tests instead of ending the process or walking
 * threads. Exit returns to its caller, and a later code replaces an earlier one.
 */
#include "platform/sim/process_exit.h"

#include <algorithm>

namespace orvel::platform::sim {

void RecordingProcessExit::Exit(uint32_t code) {
  std::lock_guard lock(mutex_);
  code_ = code;
  called_.notify_all();
}

std::optional<uint32_t> RecordingProcessExit::Code() {
  std::lock_guard lock(mutex_);
  return code_;
}

bool RecordingProcessExit::WaitForExit(std::chrono::milliseconds real_timeout) {
  std::unique_lock lock(mutex_);
  // Testing the stored code means an Exit made before the wait still counts.
  return called_.wait_for(lock, real_timeout, [&] { return code_.has_value(); });
}

size_t FixedThreadStacks::DumpAllThreads(std::span<char> buffer) {
  std::lock_guard lock(mutex_);
  calls_.push_back(buffer.size());
  // A 10-byte dump into a 4-byte buffer copies 4 and returns 4, with no terminator.
  const size_t n = std::min(dump_.size(), buffer.size());
  std::copy_n(dump_.data(), n, buffer.data());
  return n;
}

std::vector<size_t> FixedThreadStacks::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace orvel::platform::sim
