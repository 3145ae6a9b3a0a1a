#include "platform/system/registry.h"

namespace orvel::platform {
namespace {

// Linux has no registry: every key is missing.
class EmptyRegistry final : public Registry {
 public:
  Result<std::unique_ptr<RegistryKey>> OpenKey(RegistryRoot, std::string_view, uint32_t) override {
    return Error::FromWindows(kErrorFileNotFound);
  }
};

}  // namespace

Registry& SystemRegistry() {
  static EmptyRegistry registry;
  return registry;
}

}  // namespace orvel::platform
