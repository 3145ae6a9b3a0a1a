// The system's ANSI character stepping, on whichever system the tests are
// built for (Linux, or Windows under Wine): ASCII text is one byte a
// character, and stepping stops at the terminating NUL.
#include "platform/ui/ansi_text.h"

#include <gtest/gtest.h>

namespace orvel::platform {
namespace {

TEST(SystemAnsiTextTest, StepsThroughAsciiAndStopsAtTheEnd) {
  const char text[] = "-u a";
  const char* position = text;
  for (int i = 0; i < 4; ++i) {
    const char* next = SystemAnsiText().NextCharacter(position);
    EXPECT_EQ(next, position + 1);
    position = next;
  }
  EXPECT_EQ(SystemAnsiText().NextCharacter(position), position);
}

}  // namespace
}  // namespace orvel::platform
