// Feeds arbitrary command lines to Pellam's parse. The first byte picks the
// code page (single-byte or Shift-JIS); the rest, up to a NUL, is the line.
// Beyond memory safety it checks that a name is never empty, runs to the end
// of the line and starts at a character boundary right after a blank (or is
// the whole line), and, in the single-byte code page, that the parse agrees
// with a plain reading of the rules over the whole text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver_registration/command_line.h"
#include "platform/ui/sim/ansi_code_page.h"

namespace {

using orvel::driver_registration::DriverCommand;
using orvel::driver_registration::DriverOperation;
using orvel::platform::sim::AnsiCodePage;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::optional<DriverCommand> readSingleByte(std::string_view line) {
  DriverCommand command;
  const size_t found = line.find_first_of("-/");
  if (found == std::string_view::npos) {
    command.name = line;
  } else {
    if (found + 1 < line.size() && line[found + 1] == 'u') {
      command.operation = DriverOperation::kUnregister;
    }
    const size_t blank = line.find(' ', found + 1);
    if (blank == std::string_view::npos) return std::nullopt;
    command.name = line.substr(blank + 1);
  }
  if (command.name.empty()) return std::nullopt;
  return command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool double_byte = (data[0] & 1) != 0;
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* text = line.c_str();
  const std::string_view whole(text);  // up to the first NUL

  AnsiCodePage code_page = double_byte ? AnsiCodePage::ShiftJis() : AnsiCodePage::Western();
  const auto command = orvel::driver_registration::ParseCommandLine(text, code_page);
  if (!command) return 0;

  const size_t start = static_cast<size_t>(command->name.data() - text);
  check(!command->name.empty());
  check(start + command->name.size() == whole.size());
  if (start != 0) {
    check(text[start - 1] == ' ');
    std::vector<bool> boundary(whole.size() + 1, false);
    for (const char* p = text;; p = code_page.NextCharacter(p)) {
      boundary[static_cast<size_t>(p - text)] = true;
      if (*p == '\0') break;
    }
    check(boundary[start] && boundary[start - 1]);
  }
  if (!double_byte) {
    const auto expected = readSingleByte(whole);
    check(expected.has_value() && expected->operation == command->operation &&
          expected->name.data() == command->name.data() &&
          expected->name.size() == command->name.size());
  }
  return 0;
}
