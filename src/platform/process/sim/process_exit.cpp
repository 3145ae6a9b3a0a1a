/*
 * Test doubles: an exit that records its code and returns, so another thread can wait for it, and
 * a stack dump that can be made to block until released.
 */
#include "platform/process/sim/process_exit.h"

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
  return called_.wait_for(lock, real_timeout, [&] { return code_.has_value(); });
}

std::string FixedThreadStacks::DumpAllThreads() {
  std::unique_lock lock(mutex_);
  // Counted before the wait, which gives up the mutex, so a test can see through Calls that a dump
  // is hanging.
  ++calls_;
  released_.wait(lock, [&] { return !hanging_; });
  return dump_;
}

int FixedThreadStacks::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FixedThreadStacks::Hang() {
  std::lock_guard lock(mutex_);
  hanging_ = true;
}

void FixedThreadStacks::Release() {
  std::lock_guard lock(mutex_);
  hanging_ = false;
  released_.notify_all();
}

}  // namespace orvel::platform::sim
