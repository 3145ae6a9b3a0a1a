// An IP Helper that runs a hook before passing each call on, with the
// call and, for the calls about one row or interface, its LUID and
// family. Tests use the hook to stop a task at an exact point of its work.
#pragma once

#include <functional>

#include "platform/net/forwarding_ip_helper.h"

namespace orvel::simulation {

class HookedIpHelper final : public platform::ForwardingIpHelper {
 public:
  using Hook = std::function<void(platform::IpHelperCall call, uint64_t luid, uint16_t family)>;

  using ForwardingIpHelper::ForwardingIpHelper;

  // Set before the helper is in use by other tasks.
  Hook hook;

 protected:
  void Before(platform::IpHelperCall call, uint64_t luid, uint16_t family) override {
    if (hook) hook(call, luid, family);
  }
};

}  // namespace orvel::simulation
