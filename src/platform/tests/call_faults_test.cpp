/*
 * Checks how planned failures are matched to calls by name and position, and what clearing a plan
 * keeps. Each test enters calls and looks at which ones return an error.
 */
#include "platform/sim/call_faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::platform::sim {
namespace {

// Which of six calls of one name fail, for each way of planning a failure.
TEST(CallFaults, EachPlanFailsExactlyTheCallsItNames) {
  struct Case {
    const char* what;
    void (*plan)(CallFaults&);
    std::vector<bool> failed;
  };
  const Case cases[] = {
      {"once",
       [](CallFaults& f) { f.FailOnce("Call", 3, 5); },
       {false, false, true, false, false, false}},
      {"next two",
       [](CallFaults& f) { f.FailNext("Call", 2, 5); },
       {true, true, false, false, false, false}},
      {"every",
       [](CallFaults& f) { f.FailEvery("Call", 5); },
       {true, true, true, true, true, true}},
      {"another name",
       [](CallFaults& f) { f.FailEvery("Other", 5); },
       {false, false, false, false, false, false}},
  };
  // A fresh CallFaults for each case keeps call numbers starting at 1, so the "once" plan hits the
  // third entry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallFaults faults;
    c.plan(faults);
    std::vector<bool> failed;
    for (int i = 0; i < 6; ++i) {
      std::optional<Error> error = faults.Enter("Call");
      failed.push_back(error.has_value());
      if (error) {
        EXPECT_EQ(error->WindowsCode(), 5u);
      }
    }
    EXPECT_EQ(failed, c.failed);
    // Failed calls count as well, and so do calls that no plan names.
    EXPECT_EQ(faults.Count("Call"), 6);
  }
}

TEST(CallFaults, ClearDropsWhatHasNotHappened) {
  CallFaults faults;
  faults.FailEvery("Call", 5);
  // Planned for the fourth call, which comes only after Clear, so it must not fire.
  faults.FailOnce("Call", 4, 6);
  EXPECT_TRUE(faults.Enter("Call").has_value());
  faults.Clear("Call");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(faults.Enter("Call").has_value());
  // Clearing leaves the count of failures that already happened, here the first call's.
  EXPECT_EQ(faults.Fired(), 1);
}

}  // namespace
}  // namespace orvel::platform::sim
