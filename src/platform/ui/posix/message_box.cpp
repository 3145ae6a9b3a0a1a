// The host has no message box; callers that need one on the host use the
// simulated one. This one only reports that the call is not supported.
#include "platform/ui/message_box.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

class UnsupportedMessageBoxApi final : public MessageBoxApi {
 public:
  Result<int> ShowMessageBox(const std::string&, const std::string&, uint32_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }
};

}  // namespace

MessageBoxApi& SystemMessageBoxApi() {
  static UnsupportedMessageBoxApi api;
  return api;
}

}  // namespace orvel::platform
