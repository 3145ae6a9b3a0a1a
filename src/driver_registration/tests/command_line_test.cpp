#include "driver_registration/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/sim/ansi_code_page.h"

namespace orvel::driver_registration {
namespace {

using platform::sim::AnsiCodePage;

constexpr auto kRegister = DriverOperation::kRegister;
constexpr auto kUnregister = DriverOperation::kUnregister;

struct Case {
  std::string line;
  // Empty: the usage message.
  std::optional<DriverCommand> expected;
};

DriverCommand Reg(std::string_view name) { return {kRegister, name}; }
DriverCommand Unreg(std::string_view name) { return {kUnregister, name}; }

void ExpectParses(AnsiCodePage code_page, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("command line \"" + c.line + "\"");
    const auto command = ParseCommandLine(c.line.c_str(), code_page);
    ASSERT_EQ(command.has_value(), c.expected.has_value());
    if (!command) continue;
    EXPECT_EQ(command->operation, c.expected->operation);
    EXPECT_EQ(command->name, c.expected->name);
    // The name is a pointer into the line that runs to its end.
    EXPECT_EQ(command->name.data() + command->name.size(), c.line.c_str() + c.line.size());
  }
}

TEST(CommandLine, SwitchesNamesAndBlanks) {
  ExpectParses(AnsiCodePage::Western(),
               {
                   {"", std::nullopt},
                   {"netflt", Reg("netflt")},
                   {"-u netflt", Unreg("netflt")},
                   {"/u netflt", Unreg("netflt")},
                   // Only a lower-case "u" right after the switch unregisters.
                   {"-U netflt", Reg("netflt")},
                   {"/x netflt", Reg("netflt")},
                   {"- netflt", Reg("netflt")},
                   {"-ux netflt", Unreg("netflt")},
                   // No blank after the switch, or nothing after the blank.
                   {"-u", std::nullopt},
                   {"/", std::nullopt},
                   {"-unetflt", std::nullopt},
                   {"-u ", std::nullopt},
                   // Only the blank separates.
                   {"-u\tnetflt", std::nullopt},
                   {"\tnetflt", Reg("\tnetflt")},
                   // Everything after the first blank is the name, unchanged.
                   {"-u  netflt", Unreg(" netflt")},
                   {"-u net flt ", Unreg("net flt ")},
                   {"-u -x netflt", Unreg("-x netflt")},
                   {"-u net-flt/2", Unreg("net-flt/2")},
                   // Text in front of the switch is ignored.
                   {"first -u netflt", Unreg("netflt")},
                   {"a/u b", Unreg("b")},
                   // A switch character inside a bare name is taken for a switch.
                   {"net-flt", std::nullopt},
                   {"net/flt", std::nullopt},
                   {"net-flt extra", Reg("extra")},
                   {"net-uflt extra", Unreg("extra")},
               });
}

TEST(CommandLine, DoubleByteCharactersAreSteppedOverWhole) {
  // In Shift-JIS 0x81 is a lead byte, and the byte after it belongs to the
  // same character whatever its value. Stepping byte by byte would find a
  // switch, an unregister letter or a blank in the second byte.
  ExpectParses(AnsiCodePage::ShiftJis(), {
                                             {"x\x81-u netflt", Reg("x\x81-u netflt")},
                                             {"\x81/u netflt", Reg("\x81/u netflt")},
                                             {"-u\x81 a b", Unreg("b")},
                                             {"-u\x81 netflt", std::nullopt},
                                             {"-\x81u netflt", Reg("netflt")},
                                             {"-u \x81-\x81 ", Unreg("\x81-\x81 ")},
                                             // A lead byte before the terminating NUL is a
                                             // character of its own; the walk stops at the NUL.
                                             {"-u netflt\x81", Unreg("netflt\x81")},
                                             {"-u\x81", std::nullopt},
                                             {"\x81", Reg("\x81")},
                                         });
  // The same bytes in a single-byte code page are separate characters.
  ExpectParses(AnsiCodePage::Western(), {
                                            {"x\x81-u netflt", Unreg("netflt")},
                                            {"-u\x81 a b", Unreg("a b")},
                                        });
}

}  // namespace
}  // namespace orvel::driver_registration
