#include "platform/process/process_query.h"

#include <cerrno>
#include <csignal>

#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

// A process is there while signal 0 reaches it (or is refused to us); the
// "handle" is its id.
class PosixProcessQuery final : public ProcessQuery {
 public:
  Result<NativeHandle> OpenProcess(uint32_t process_id) override {
    if (!exists(process_id)) return Error::FromWindows(kErrorInvalidParameter);
    return static_cast<NativeHandle>(process_id);
  }
  Result<uint32_t> GetExitCodeProcess(NativeHandle process) override {
    // Once gone, a process's exit code is its parent's to collect, not ours.
    return exists(static_cast<uint32_t>(process)) ? kStillActive : 0u;
  }
  void CloseHandle(NativeHandle) override {}

 private:
  static bool exists(uint32_t process_id) {
    if (process_id == 0) return false;
    return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
  }
};

}  // namespace

ProcessQuery& SystemProcessQuery() {
  static PosixProcessQuery query;
  return query;
}

}  // namespace orvel::platform
