/*
 * Records each box and answers OK at once, or the error set through FailWith, which then stays for
 * later calls.
 */
#include "platform/ui/sim/message_boxes.h"

namespace orvel::platform::sim {

void MessageBoxes::FailWith(uint32_t windows_code) {
  std::lock_guard lock(mutex_);
  failure_ = windows_code;
}

std::vector<MessageBoxes::Shown> MessageBoxes::ShownBoxes() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

Result<int> MessageBoxes::ShowMessageBox(const std::string& text, const std::string& caption,
                                         uint32_t style) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure check, so failed calls are listed too.
  shown_.push_back({text, caption, style});
  if (failure_) return Error::FromWindows(*failure_);
  return kMessageBoxAnswerOk;
}

}  // namespace orvel::platform::sim
