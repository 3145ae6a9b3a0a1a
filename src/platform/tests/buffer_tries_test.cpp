#include "platform/buffer_tries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

// A call whose answers are scripted, one per try; past the script it keeps
// answering the last one. After a hundred calls it gives in and succeeds,
// so a loop without a bound ends and shows in the count of calls instead of
// hanging the test.
struct ScriptedCall {
  std::vector<uint32_t> answers;
  int calls = 0;
  uint32_t operator()() {
    const size_t at = static_cast<size_t>(calls++);
    if (calls > 100) return 0;
    return answers[at < answers.size() ? at : answers.size() - 1];
  }
};

TEST(BufferTries, StopsAtTheFirstAnswerThatIsNotTooSmallOrAtTheLimit) {
  constexpr uint32_t kOverflow = kErrorBufferOverflow;
  struct Case {
    const char* what;
    int tries;
    std::vector<uint32_t> answers;
    int calls;
    uint32_t answer;
  };
  const Case cases[] = {
      {"fits at once", 3, {0}, 1, 0},
      {"fits after one growth", 3, {kOverflow, 0}, 2, 0},
      {"fits on the last try", 3, {kOverflow, kOverflow, 0}, 3, 0},
      {"still too small after the last try", 3, {kOverflow}, 3, kOverflow},
      {"another failure ends it", 3, {kOverflow, kErrorNotSupported, 0}, 2, kErrorNotSupported},
      {"a single try", 1, {kOverflow, 0}, 1, kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCall call{c.answers};
    EXPECT_EQ(RetryWhileTooSmall(c.tries, kOverflow, [&] { return call(); }), c.answer);
    EXPECT_EQ(call.calls, c.calls);
  }
}

// The adapter list is asked for three times at most, then the system's last
// answer stands.
TEST(BufferTries, AdapterListGivesUpAfterThreeTries) {
  ScriptedCall call{{kErrorBufferOverflow}};
  const uint32_t answer =
      RetryWhileTooSmall(kAdaptersAddressesTries, kErrorBufferOverflow, [&] { return call(); });
  EXPECT_EQ(answer, kErrorBufferOverflow);
  EXPECT_EQ(call.calls, 3);
}

// Doubling from MAX_PATH must reach the longest path Windows has before the
// module-name loop gives up.
TEST(BufferTries, ModuleFileNameTriesReachTheLongestPath) {
  size_t size = 260;
  for (int i = 1; i < kModuleFileNameTries; ++i) size *= 2;
  EXPECT_GT(size, 32767u);
}

}  // namespace
}  // namespace orvel::platform
