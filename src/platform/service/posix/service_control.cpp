// The host has no service control manager: connecting fails as it does on
// Windows without the right to connect.
#include "platform/service/service_control.h"

#include "platform/posix/posix_errors.h"

namespace orvel::platform {
namespace {

class NoServiceControl final : public ServiceControl {
 public:
  Result<std::unique_ptr<ServiceManagerHandle>> OpenManager(uint32_t) override {
    return posix::NotSupported();
  }
};

}  // namespace

ServiceControl& SystemServiceControl() {
  static NoServiceControl control;
  return control;
}

}  // namespace orvel::platform
