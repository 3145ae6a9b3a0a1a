#include "driver_registration/command_line.h"

#include <gtest/gtest.h>

#include "driver_registration/tests/command_line_cases.h"
#include "platform/ui/sim/ansi_code_page.h"

namespace orvel::driver_registration {
namespace {

using platform::sim::AnsiCodePage;

TEST(CommandLine, SwitchesNamesAndBlanks) {
  AnsiCodePage western = AnsiCodePage::Western();
  ExpectParses(western, {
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
  AnsiCodePage shift_jis = AnsiCodePage::ShiftJis();
  ExpectParses(shift_jis, ShiftJisCases());
  // The same bytes in a single-byte code page are separate characters.
  AnsiCodePage western = AnsiCodePage::Western();
  ExpectParses(western, {
                            {"x\x81-u netflt", Unreg("netflt")},
                            {"-u\x81 a b", Unreg("a b")},
                        });
}

}  // namespace
}  // namespace orvel::driver_registration
