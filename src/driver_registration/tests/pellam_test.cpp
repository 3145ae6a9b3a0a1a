/*
 * Runs Main against a simulated code page, message box and driver library, checking the exit
 * status together with what reached each of them. A line without a usable name must end in the
 * usage box, -1 and no library call. With a name, the library is called, no box appears and the
 * status is 0 or 1. The simulated library keeps registrations between runs, so their order within
 * a test matters.
 */
#include "driver_registration/pellam.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/libraries/sim/netsieve.h"
#include "platform/ui/sim/ansi_code_page.h"
#include "platform/ui/sim/message_boxes.h"

namespace orvel::driver_registration {
namespace {

using platform::sim::AnsiCodePage;
using platform::sim::MessageBoxes;
using platform::sim::Netsieve;

class PellamTest : public testing::Test {
 protected:
  int Run(const std::string& line) { return Main(line.c_str(), code_page_, boxes_, netsieve_); }

  AnsiCodePage code_page_ = AnsiCodePage::ShiftJis();
  MessageBoxes boxes_;
  Netsieve netsieve_;
};

TEST_F(PellamTest, MissingNameShowsTheUsageAndCallsNothing) {
  // In "/unetflt" no blank follows the switch, and in "net-flt" the dash itself counts as the
  // switch, so neither yields a name.
  for (const std::string line : {"", "-u", "-u ", "/unetflt", "net-flt"}) {
    SCOPED_TRACE("command line \"" + line + "\"");
    MessageBoxes boxes;
    EXPECT_EQ(Main(line.c_str(), code_page_, boxes, netsieve_), -1);
    const auto shown = boxes.ShownBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Usage:\r\n"
              "  Pellam.exe <driver_name> - register windows\\system32\\drivers\\<driver_name>.sys"
              "\r\n"
              "  Pellam.exe -u <driver_name> - unregister "
              "windows\\system32\\drivers\\<driver_name>.sys\r\n");
    EXPECT_EQ(shown[0].caption, "tolvane");
    EXPECT_EQ(shown[0].style, platform::kMessageBoxOk);
  }
  EXPECT_TRUE(netsieve_.Calls().empty());
}

TEST_F(PellamTest, UsageEndsTheSameWhenTheBoxCannotBeShown) {
  boxes_.FailWith(MessageBoxes::kNoDisplayError);
  EXPECT_EQ(Run(""), -1);
  // The failed attempt is still recorded; Main discards its result, so the status stays -1.
  EXPECT_EQ(boxes_.ShownBoxes().size(), 1u);
  EXPECT_TRUE(netsieve_.Calls().empty());
}

TEST_F(PellamTest, RegistersAndUnregistersTheNamedDriver) {
  EXPECT_EQ(Run("netflt"), 0);
  EXPECT_EQ(netsieve_.DriverFile("netflt"), "C:\\Windows\\system32\\drivers\\netflt.sys");
  EXPECT_EQ(Run("/u netflt"), 0);
  EXPECT_EQ(netsieve_.DriverFile("netflt"), std::nullopt);

  // The name reaches the library whole, blanks included.
  EXPECT_EQ(Run("-u  net flt "), 1);
  const auto calls = netsieve_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].operation, Netsieve::Operation::kRegister);
  EXPECT_EQ(calls[0].name, "netflt");
  EXPECT_EQ(calls[1].operation, Netsieve::Operation::kUnregister);
  EXPECT_EQ(calls[1].name, "netflt");
  // The first blank ends the switch and the second already belongs to the name.
  EXPECT_EQ(calls[2].name, " net flt ");
  EXPECT_TRUE(boxes_.ShownBoxes().empty());
}

TEST_F(PellamTest, LibraryFailureEndsWithStatusOne) {
  EXPECT_EQ(Run("netflt"), 0);
  EXPECT_EQ(Run("netflt"), 1);    // already registered
  EXPECT_EQ(Run("-u other"), 1);  // never registered
  EXPECT_EQ(Run("bad\\name"), 1);
  // netflt is still registered here, so the next failure can only come from the injected status 5,
  // which Main folds into 1.
  netsieve_.FailWith(5);
  EXPECT_EQ(Run("-u netflt"), 1);
  EXPECT_EQ(netsieve_.Calls().size(), 5u);
  EXPECT_TRUE(boxes_.ShownBoxes().empty());
}

}  // namespace
}  // namespace orvel::driver_registration
