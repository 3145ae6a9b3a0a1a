// Removing the process's privileges once the tunnel no longer needs them, so
// that a compromise of the running service gains as little as possible.
#pragma once

#include "base/result.h"
#include "platform/security/token.h"

namespace orvel::elevate {

// Removes every privilege from the process token for good, except the
// driver-loading one when `retain_driver_loading` is true.
Status DropAllPrivileges(platform::TokenApi& api, bool retain_driver_loading);
Status DropAllPrivileges(bool retain_driver_loading);

}  // namespace orvel::elevate
