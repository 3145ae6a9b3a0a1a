// The texts of the shared process log: its file name and its lines. Pure
// functions, so every rule here is tested without files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/trim_space.h"

namespace orvel::process {

// The application name as it appears in the log file's name: trimmed, lower
// case, "app" when nothing is left, "/" and "\" replaced by "-".
std::string normalizedAppName(std::string_view app);

// Every value in its default text form (a text unchanged, an error by its
// message, a number in decimal, null as "<nil>"), one blank between each
// pair.
std::string joinLogMessage(std::initializer_list<FormatArg> values);

// The log's own name for the trimming its lines and names go through.
using ::orvel::TrimSpace;

// One log line: "<stamp> [app=<app>] [process=<name>] [pid=<pid>] <message>\n"
// with the message trimmed.
std::string FormatLogLine(std::string_view stamp, std::string_view app, std::string_view name,
                          int64_t pid, std::string_view message);

}  // namespace orvel::process
