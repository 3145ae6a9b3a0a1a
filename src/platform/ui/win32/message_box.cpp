#include "platform/ui/message_box.h"

#include <windows.h>

#include "platform/win32/system_function.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

win32::SystemFunction<decltype(&::MessageBoxA)> message_box_a{L"user32.dll", "MessageBoxA"};

class Win32MessageBoxApi final : public MessageBoxApi {
 public:
  Result<int> ShowMessageBox(const std::string& text, const std::string& caption,
                             uint32_t style) override {
    const int answer = message_box_a.Get()(nullptr, text.c_str(), caption.c_str(), style);
    // Every answer is a positive button identifier; 0 is the documented
    // failure, and a system without a display has been seen to give -1.
    if (answer <= 0) return win32::LastError();
    return answer;
  }
};

}  // namespace

MessageBoxApi& SystemMessageBoxApi() {
  static Win32MessageBoxApi api;
  return api;
}

}  // namespace orvel::platform
