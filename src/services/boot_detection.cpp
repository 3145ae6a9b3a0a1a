#include "services/boot_detection.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/logger.h"

namespace orvel::services {
namespace {

bool equalFoldAscii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The service control manager is services.exe in session 0; a process it
// started has it as parent.
Result<bool> isWindowsService(platform::ServiceQuery& query) {
  auto parent = query.ParentProcess();
  if (!parent) return std::move(parent).error();
  if (!parent->has_value()) return false;
  return (*parent)->session_id == 0 && equalFoldAscii((*parent)->image_name, "services.exe");
}

bool computeStartedAtBoot(platform::ServiceQuery& query) {
  // When the test itself fails, ask the service manager anyway: its answer
  // (or its failure) is what counts.
  if (auto is_service = isWindowsService(query); is_service.ok() && !*is_service) return false;
  auto reason = query.QueryServiceStartReason(platform::CurrentServiceStatusHandle());
  if (!reason) {
    Logf("Unable to determine service start reason: %v", reason.error());
    return false;
  }
  return (*reason & (kStartReasonAuto | kStartReasonDelayedAuto)) != 0;
}

}  // namespace

bool BootDetector::StartedAtBoot() {
  std::call_once(once_, [this] { started_at_boot_ = computeStartedAtBoot(query_); });
  return started_at_boot_;
}

bool StartedAtBoot() {
  static BootDetector detector(platform::SystemServiceQuery());
  return detector.StartedAtBoot();
}

}  // namespace orvel::services
