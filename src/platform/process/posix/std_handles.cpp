// Linux: descriptors 1 and 2 are both the standard handles and the C
// runtime's streams.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/process/std_handles.h"

namespace orvel::platform {
namespace {

class PosixStdHandles final : public StdHandles {
 public:
  SetStdHandleResult SetStdHandle(int32_t std_handle, uintptr_t handle) override {
    const int target = std_handle == kStdOutputHandle ? 1 : std_handle == kStdErrorHandle ? 2 : -1;
    if (target < 0) return {false, 87};  // ERROR_INVALID_PARAMETER
    // Text still buffered belongs to the old target, so it must go out before dup2 swaps the
    // descriptor.
    std::fflush(target == 1 ? stdout : stderr);
    // The caller's handle stays open beside the new copy. Failures map to Windows codes: 6 for an
    // invalid handle, 31 for anything else.
    if (dup2(static_cast<int>(handle), target) < 0) return {false, errno == EBADF ? 6u : 31u};
    return {true, 0};
  }

  // Returns a duplicate, not 1 or 2, so the value still names the old file after SetStdHandle
  // replaces the descriptor. This object owns it, and the next call for the same handle closes it.
  std::optional<uintptr_t> GetStdHandle(int32_t std_handle) override {
    const int target = std_handle == kStdOutputHandle ? 1 : std_handle == kStdErrorHandle ? 2 : -1;
    if (target < 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    int& saved = saved_[target - 1];
    if (saved >= 0) close(saved);
    // The minimum of 3 keeps the duplicate off the standard descriptors even when one of them is
    // closed.
    saved = fcntl(target, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) return std::nullopt;
    return static_cast<uintptr_t>(saved);
  }

  // The streams write through descriptors 1 and 2, so SetStdHandle has already redirected them.
  Status RedirectRuntimeStreams(uintptr_t) override {
    std::fflush(stdout);
    std::fflush(stderr);
    return Ok();
  }

  Result<size_t> WriteStdOutput(std::string_view bytes) override {
    const ssize_t n = write(1, bytes.data(), bytes.size());
    if (n < 0) return Error::FromWindows(errno == EBADF ? 6u : 31u);
    return static_cast<size_t>(n);
  }

 private:
  std::mutex mutex_;
  int saved_[2] = {-1, -1};  // duplicates standing for descriptors 1 and 2
};

}  // namespace

StdHandles& SystemStdHandles() {
  static PosixStdHandles handles;
  return handles;
}

}  // namespace orvel::platform
