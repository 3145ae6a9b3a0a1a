// Who besides the service may read the tunnel's configuration file. The
// registering client writes that file; the tunnel starts whoever may read
// it, but says so, since the file holds the private key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/security/file_security.h"

namespace orvel::tunnel {

// The accounts other than those that control the service (LocalSystem,
// Administrators, TrustedInstaller and the process's own account) that the
// DACL of the file at `path` lets read its content, each once, in the
// order of the DACL; "WD" for a null DACL.
Result<std::vector<std::string>> otherReaders(platform::FileSecurity& security,
                                              std::string_view path);

// The warning line for the configuration file at `path` when others may read
// it; none when nobody else may, or when its descriptor cannot be read.
std::optional<std::string> configurationReadersWarning(platform::FileSecurity& security,
                                                       std::string_view path);

}  // namespace orvel::tunnel
