// Pellam: registers or unregisters the client's packet-filter kernel driver
// through Netsieve.dll, by the name given on the command line.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/libraries/netsieve.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/message_box.h"

namespace orvel::driver_registration {

// Exit statuses. A caller can tell a failure of the library from success.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitLibraryFailure = 1;
inline constexpr int kExitUsage = -1;  // all 32 bits set

inline constexpr std::string_view kUsageCaption = "tolvane";
inline constexpr std::string_view kUsageText =
    "Usage:\r\n"
    "  Pellam.exe <driver_name> - register windows\\system32\\drivers\\<driver_name>.sys\r\n"
    "  Pellam.exe -u <driver_name> - unregister "
    "windows\\system32\\drivers\\<driver_name>.sys\r\n";

// Parses `command_line`, runs the operation and returns the exit status.
// Without a name it shows the usage message, waits until it is closed and
// calls nothing.
int Main(const char* command_line, platform::AnsiText& text, platform::MessageBoxApi& message_box,
         platform::NetsieveLibrary& netsieve);

}  // namespace orvel::driver_registration
