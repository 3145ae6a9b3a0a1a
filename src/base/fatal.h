// Fatal errors end the process at once with a report on standard error. They
// are only for start-up failures before any log exists and for system
// functions or libraries that cannot be bound.
#pragma once

#include <string_view>

namespace orvel {

// Writes "fatal error: " + message and a line feed to standard error, then
// ends the process with `exit_code`.
[[noreturn]] void Fatal(std::string_view message, int exit_code = 2);

}  // namespace orvel
