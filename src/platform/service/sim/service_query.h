// A service manager for tests: the parent process and the service's start
// reason are whatever the test sets, and either query can fail.
#pragma once

#include <mutex>

#include "platform/service/service_query.h"

namespace orvel::platform::sim {

class ServiceQuery final : public platform::ServiceQuery {
 public:
  // Starts as an ordinary process: parent "explorer.exe" in session 1.
  ServiceQuery() = default;

  // Makes the parent the service control manager (session 0, "services.exe")
  // that started the service for `start_reason`.
  void StartAsService(uint32_t start_reason);
  void SetParent(std::optional<ParentProcessInfo> parent);
  void SetStartReason(uint32_t start_reason);
  void FailParentQuery(uint32_t windows_code);
  void FailStartReasonQuery(uint32_t windows_code);

  int StartReasonQueries() const;
  uintptr_t LastStatusHandle() const;

  Result<std::optional<ParentProcessInfo>> ParentProcess() override;
  Result<uint32_t> QueryServiceStartReason(uintptr_t status_handle) override;

 private:
  mutable std::mutex mutex_;
  std::optional<ParentProcessInfo> parent_ = ParentProcessInfo{1, "explorer.exe"};
  uint32_t start_reason_ = 0;
  std::optional<uint32_t> parent_failure_;
  std::optional<uint32_t> start_reason_failure_;
  int start_reason_queries_ = 0;
  uintptr_t last_status_handle_ = 0;
};

}  // namespace orvel::platform::sim
