/*
 * Answers the parent-process and start-reason queries from values set beforehand, with one mutex
 * around all state. A configured failure wins over a configured value and lasts, since no method
 * here clears it.
 */
#include "platform/service/sim/service_query.h"

namespace orvel::platform::sim {

void ServiceQuery::StartAsService(uint32_t start_reason) {
  std::lock_guard lock(mutex_);
  // Failures set earlier stay in force; only the parent and the reason change.
  parent_ = ParentProcessInfo{0, "services.exe"};
  start_reason_ = start_reason;
}

void ServiceQuery::SetParent(std::optional<ParentProcessInfo> parent) {
  std::lock_guard lock(mutex_);
  parent_ = std::move(parent);
}

void ServiceQuery::SetStartReason(uint32_t start_reason) {
  std::lock_guard lock(mutex_);
  start_reason_ = start_reason;
}

void ServiceQuery::FailParentQuery(uint32_t windows_code) {
  std::lock_guard lock(mutex_);
  parent_failure_ = windows_code;
}

void ServiceQuery::FailStartReasonQuery(uint32_t windows_code) {
  std::lock_guard lock(mutex_);
  start_reason_failure_ = windows_code;
}

int ServiceQuery::StartReasonQueries() const {
  std::lock_guard lock(mutex_);
  return start_reason_queries_;
}

uintptr_t ServiceQuery::LastStatusHandle() const {
  std::lock_guard lock(mutex_);
  return last_status_handle_;
}

Result<std::optional<ParentProcessInfo>> ServiceQuery::ParentProcess() {
  std::lock_guard lock(mutex_);
  if (parent_failure_) return Error::FromWindows(*parent_failure_);
  // An empty parent is a successful answer with no value, distinct from a failed query.
  return parent_;
}

Result<uint32_t> ServiceQuery::QueryServiceStartReason(uintptr_t status_handle) {
  std::lock_guard lock(mutex_);
  // Counted and remembered before the failure check, so failed queries show up too.
  ++start_reason_queries_;
  last_status_handle_ = status_handle;
  if (start_reason_failure_) return Error::FromWindows(*start_reason_failure_);
  return start_reason_;
}

}  // namespace orvel::platform::sim
