// Standard handles that only remember where they point.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process/std_handles.h"

namespace orvel::platform::sim {

class SimStdHandles final : public StdHandles {
 public:
  SetStdHandleResult SetStdHandle(int32_t std_handle, uintptr_t handle) override {
    std::lock_guard lock(mutex_);
    ++set_calls_;
    if (fail_with_) return {false, *fail_with_};
    if (auto it = failing_calls_.find(set_calls_); it != failing_calls_.end()) {
      return {false, it->second};
    }
    handles_[std_handle] = handle;
    return {true, 0};
  }
  // As Windows: NULL when the process has no such handle.
  std::optional<uintptr_t> GetStdHandle(int32_t std_handle) override {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(std_handle);
    return it == handles_.end() ? 0 : it->second;
  }
  Status RedirectRuntimeStreams(uintptr_t handle) override {
    std::lock_guard lock(mutex_);
    if (runtime_failure_) return *runtime_failure_;
    runtime_handle_ = handle;
    return Ok();
  }

  // Where a device points before the code under test runs (not counted as
  // a call).
  void Preset(int32_t std_handle, uintptr_t handle) {
    std::lock_guard lock(mutex_);
    handles_[std_handle] = handle;
  }
  // Only the `call`-th SetStdHandle (counting from 1) fails.
  void FailSetStdHandleCall(int call, uint32_t last_error) {
    std::lock_guard lock(mutex_);
    failing_calls_[call] = last_error;
  }
  // RedirectRuntimeStreams fails with `error` (nullopt: succeeds again).
  void FailRuntimeStreams(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    runtime_failure_ = std::move(error);
  }

  // Recorded under the standard output handle current at the time (0 for
  // the one the process was started with).
  Result<size_t> WriteStdOutput(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(kStdOutputHandle);
    written_[it == handles_.end() ? 0 : it->second] += bytes;
    return bytes.size();
  }
  std::string Written(uintptr_t handle) const {
    std::lock_guard lock(mutex_);
    auto it = written_.find(handle);
    return it == written_.end() ? std::string() : it->second;
  }

  // SetStdHandle fails from now on with this last error (0 is allowed).
  void FailSetStdHandle(std::optional<uint32_t> last_error) {
    std::lock_guard lock(mutex_);
    fail_with_ = last_error;
  }
  std::optional<uintptr_t> Handle(int32_t std_handle) const {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(std_handle);
    if (it == handles_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uintptr_t> RuntimeHandle() const {
    std::lock_guard lock(mutex_);
    return runtime_handle_;
  }
  int SetCalls() const {
    std::lock_guard lock(mutex_);
    return set_calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, uintptr_t> handles_;
  std::optional<uintptr_t> runtime_handle_;
  std::map<uintptr_t, std::string> written_;
  std::optional<uint32_t> fail_with_;
  std::map<int, uint32_t> failing_calls_;
  std::optional<Error> runtime_failure_;
  int set_calls_ = 0;
};

}  // namespace orvel::platform::sim
