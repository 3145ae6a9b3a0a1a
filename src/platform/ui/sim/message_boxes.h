// A desktop that records every message box instead of showing it. Each box
// is closed at once with the answer the test chose, or fails the way
// MessageBoxA fails where there is no display.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"

namespace orvel::platform::sim {

class MessageBoxes final : public MessageBoxApi {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    uint32_t style = 0;
  };

  // ERROR_INVALID_WINDOW_HANDLE, what a system without a display reports.
  static constexpr uint32_t kNoDisplayError = 1400;

  // Later boxes fail with `windows_code` (still recorded: the call was made).
  void FailWith(uint32_t windows_code);
  std::vector<Shown> ShownBoxes() const;

  Result<int> ShowMessageBox(const std::string& text, const std::string& caption,
                             uint32_t style) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
  std::optional<uint32_t> failure_;
};

}  // namespace orvel::platform::sim
