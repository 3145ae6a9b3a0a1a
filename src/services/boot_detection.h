// Whether the service control manager started this service automatically
// while the machine was booting. Several start steps retry longer at boot,
// when the network stack and the driver may not be ready yet.
#pragma once

#include <mutex>

#include "platform/service/service_query.h"

namespace orvel::services {

// Start-reason bits that mean an automatic start at boot.
inline constexpr uint32_t kStartReasonAuto = 0x2;
inline constexpr uint32_t kStartReasonDelayedAuto = 0x10;

// Answers once per object, on first call, and keeps the answer: the start
// reason does not change while the process runs.
class BootDetector {
 public:
  explicit BootDetector(platform::ServiceQuery& query) : query_(query) {}
  bool StartedAtBoot();

 private:
  platform::ServiceQuery& query_;
  std::once_flag once_;
  bool started_at_boot_ = false;
};

// The process-wide answer, from the operating system's service manager.
bool StartedAtBoot();

}  // namespace orvel::services
