// The simulated system's processes, by id: which ones run, and the exit code
// of those that ended and are still known.
#pragma once

#include <map>
#include <mutex>

#include "platform/process/process_query.h"

namespace orvel::platform::sim {

class ProcessTable final : public ProcessQuery {
 public:
  void Started(uint32_t process_id);
  // The process ended; with `keep` its object stays (someone holds a handle
  // to it) and answers its exit code, else its id names nothing.
  void Ended(uint32_t process_id, uint32_t exit_code, bool keep = false);

  Result<NativeHandle> OpenProcess(uint32_t process_id) override;
  Result<uint32_t> GetExitCodeProcess(NativeHandle process) override;
  void CloseHandle(NativeHandle) override {}

 private:
  std::mutex mutex_;
  std::map<uint32_t, uint32_t> exit_codes_;  // kStillActive while it runs
};

}  // namespace orvel::platform::sim
