#include "platform/system/registry.h"

namespace orvel::platform {

Status RegistryKey::SetValue(std::string_view, const RegistryValue&) {
  constexpr uint32_t kErrorAccessDenied = 5;
  return Error::FromWindows(kErrorAccessDenied);
}

}  // namespace orvel::platform
