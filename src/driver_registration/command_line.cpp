#include "driver_registration/command_line.h"

namespace orvel::driver_registration {
namespace {

bool isSwitch(char c) { return c == '-' || c == '/'; }

}  // namespace

std::optional<DriverCommand> ParseCommandLine(const char* command_line, platform::AnsiText& text) {
  DriverCommand command;
  const char* position = command_line;
  while (*position != '\0' && !isSwitch(*position)) position = text.NextCharacter(position);

  if (*position == '\0') {
    // No switch: the whole line is the name.
    command.name = std::string_view(command_line);
  } else {
    // Whatever stood before the switch is ignored. Only a lower-case "u"
    // right after it selects unregister; any other character leaves
    // register, and the name starts after the first blank from there on.
    position = text.NextCharacter(position);
    if (*position == 'u') command.operation = DriverOperation::kUnregister;
    while (*position != '\0' && *position != ' ') position = text.NextCharacter(position);
    if (*position == '\0') return std::nullopt;
    command.name = std::string_view(position + 1);
  }
  if (command.name.empty()) return std::nullopt;
  return command;
}

}  // namespace orvel::driver_registration
