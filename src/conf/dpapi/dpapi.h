// Decryption of DPAPI-protected configuration files. The blob's description
// holds the tunnel name it was made for, so a renamed file is refused.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/security/dpapi.h"

namespace orvel::conf::dpapi {

Result<std::string> Decrypt(std::string_view data, std::string_view name,
                            platform::Dpapi& system = platform::SystemDpapi());

}  // namespace orvel::conf::dpapi
