// The start-up check's judgement of one security descriptor, read with its
// owner and DACL: the installation directory's entries and, for a service
// running as LocalSystem, the shared process log are held to it alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "platform/security/file_security.h"

namespace orvel::dll_security {

// Every kind of information the text form can hold; a descriptor read with
// less shows only what it holds.
inline constexpr uint32_t kAllSecurityInformation = 0xFF;

// `descriptor` (null when the system returned none) has a DACL that is
// neither absent nor null, converts to its text form, and lets nobody but
// LocalSystem, Administrators, TrustedInstaller and `own_account` write
// or own the entry. `path` names the entry in the messages.
Status verifyDescriptor(platform::FileSecurity& security,
                        const platform::SecurityDescriptor* descriptor, std::string_view path,
                        std::string_view own_account);

}  // namespace orvel::dll_security
