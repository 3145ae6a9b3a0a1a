// The command line of Pellam: which operation to run on which driver.
//
//   Pellam.exe driver-name       register the driver
//   Pellam.exe -u driver-name    unregister it
//
// The line is walked character by character in the ANSI code page, so the
// second byte of a double-byte character is never read as a switch, the
// letter "u" or a blank.
#pragma once

#include <optional>
#include <string_view>

#include "platform/ui/ansi_text.h"

namespace orvel::driver_registration {

enum class DriverOperation { kRegister, kUnregister };

struct DriverCommand {
  DriverOperation operation = DriverOperation::kRegister;
  // Runs to the end of the command line, blanks included.
  std::string_view name;
};

// `command_line` is the NUL-terminated text after the program's name and the
// blanks that follow it. Empty when there is no name, or an empty one.
std::optional<DriverCommand> ParseCommandLine(const char* command_line, platform::AnsiText& text);

}  // namespace orvel::driver_registration
