#include "shared/process/log_text.h"

#include "base/trim_space.h"

namespace orvel::process {

std::string normalizedAppName(std::string_view app) {
  std::string name(TrimSpace(app));
  // Lower case by Unicode rules would need tables; the suite's names are
  // ASCII, and other letters are kept as they are.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/' || c == '\\') c = '-';
  }
  if (name.empty()) return "app";
  return name;
}

std::string joinLogMessage(std::initializer_list<FormatArg> values) {
  std::string out;
  bool first = true;
  for (const FormatArg& value : values) {
    if (!first) out += ' ';
    first = false;
    out += Sprintf("%v", value);
  }
  return out;
}

std::string FormatLogLine(std::string_view stamp, std::string_view app, std::string_view name,
                          int64_t pid, std::string_view message) {
  return Sprintf("%s [app=%s] [process=%s] [pid=%d] %s\n", stamp, app, name, pid,
                 TrimSpace(message));
}

}  // namespace orvel::process
