/*
 * The base key refuses every write with access denied; a writable key overrides SetValue.
 */
#include "platform/system/registry.h"

#include "platform/windows_errors.h"

namespace orvel::platform {

Status RegistryKey::SetValue(std::string_view, const RegistryValue&) {
  return Error::FromWindows(kErrorAccessDenied);
}

}  // namespace orvel::platform
