// Command lines and what they mean, shared by the tests over the modelled
// code pages and those over the system's own.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver_registration/command_line.h"

namespace orvel::driver_registration {

struct Case {
  std::string line;
  // Empty: the usage message.
  std::optional<DriverCommand> expected;
};

inline DriverCommand Reg(std::string_view name) { return {DriverOperation::kRegister, name}; }
inline DriverCommand Unreg(std::string_view name) { return {DriverOperation::kUnregister, name}; }

inline void ExpectParses(platform::AnsiText& text, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("command line \"" + c.line + "\"");
    const auto command = ParseCommandLine(c.line.c_str(), text);
    ASSERT_EQ(command.has_value(), c.expected.has_value());
    if (!command) continue;
    EXPECT_EQ(command->operation, c.expected->operation);
    EXPECT_EQ(command->name, c.expected->name);
    // The name is a pointer into the line that runs to its end.
    EXPECT_EQ(command->name.data() + command->name.size(), c.line.c_str() + c.line.size());
  }
}

// Lines in Shift-JIS (code page 932), where 0x81 is a lead byte and the byte
// after it belongs to the same character whatever its value. Stepping byte
// by byte would find a switch, an unregister letter or a blank in that byte.
inline std::vector<Case> ShiftJisCases() {
  return {
      {"x\x81-u netflt", Reg("x\x81-u netflt")},
      {"\x81/u netflt", Reg("\x81/u netflt")},
      {"-u\x81 a b", Unreg("b")},
      {"-u\x81 netflt", std::nullopt},
      {"-\x81u netflt", Reg("netflt")},
      {"-u \x81-\x81 ", Unreg("\x81-\x81 ")},
      // A lead byte before the terminating NUL is a character of its own;
      // the walk stops at the NUL.
      {"-u netflt\x81", Unreg("netflt\x81")},
      {"-u\x81", std::nullopt},
      {"\x81", Reg("\x81")},
  };
}

}  // namespace orvel::driver_registration
