// Fatal errors end the process at once with a report. They are only for
// start-up failures before any log exists and for system functions or
// libraries that cannot be bound.
#pragma once

#include <string_view>

namespace orvel {

// Writes "fatal error: " + message and a line feed to standard error, and to
// the fatal-report writer when one is set, then ends the process with
// `exit_code`.
[[noreturn]] void Fatal(std::string_view message, int exit_code = 2);

// Where fatal reports go besides standard error. The tunnel service points
// this at its ring log once that is open, so a fatal error is kept with the
// rest of the log. The writer must not allocate or take locks that the
// failing code may hold; null removes it.
using FatalReportWriter = void (*)(std::string_view bytes);
void SetFatalReportWriter(FatalReportWriter writer);

}  // namespace orvel
