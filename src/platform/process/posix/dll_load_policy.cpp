// Linux loads shared objects by its own rules, which a process cannot narrow
// the way Windows lets it: both calls report that they are not supported.
#include "platform/process/dll_load_policy.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

class PosixDllLoadPolicy final : public DllLoadPolicy {
 public:
  Status SetDllDirectory(std::string_view) override {
    return Error::FromWindows(kErrorNotSupported);
  }
  Status SetDefaultDllDirectories(uint32_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }
};

}  // namespace

DllLoadPolicy& SystemDllLoadPolicy() {
  static PosixDllLoadPolicy policy;
  return policy;
}

}  // namespace orvel::platform
