#include "platform/process/sim/process_table.h"

#include "platform/windows_errors.h"

namespace orvel::platform::sim {

void ProcessTable::Started(uint32_t process_id) {
  std::lock_guard lock(mutex_);
  exit_codes_[process_id] = kStillActive;
}

void ProcessTable::Ended(uint32_t process_id, uint32_t exit_code, bool keep) {
  std::lock_guard lock(mutex_);
  if (keep) {
    exit_codes_[process_id] = exit_code;
  } else {
    exit_codes_.erase(process_id);
  }
}

Result<NativeHandle> ProcessTable::OpenProcess(uint32_t process_id) {
  std::lock_guard lock(mutex_);
  if (exit_codes_.count(process_id) == 0) return Error::FromWindows(kErrorInvalidParameter);
  return static_cast<NativeHandle>(process_id);
}

Result<uint32_t> ProcessTable::GetExitCodeProcess(NativeHandle process) {
  std::lock_guard lock(mutex_);
  auto it = exit_codes_.find(static_cast<uint32_t>(process));
  if (it == exit_codes_.end()) return Error::FromWindows(kErrorInvalidHandle);
  return it->second;
}

}  // namespace orvel::platform::sim
