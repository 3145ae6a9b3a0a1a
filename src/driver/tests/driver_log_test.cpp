/*
 * Covers the conversion of driver time stamps and the two ways a driver message can go. The
 * fixture catches process logger output in printed, while a test's own target fills stored, so a
 * message on the wrong path is seen in the other list.
 */
#include "driver/driver_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/logger.h"

namespace orvel::driver {
namespace {

TEST(DriverLog, TimestampConversion) {
  struct Case {
    uint64_t filetime;
    int64_t unix_nanos;
  } cases[] = {
      {116444736000000000ULL, 0},
      {116444736000000001ULL, 100},
      {133485408000000000ULL, 1704067200000000000LL},  // 2024-01-01 00:00 UTC
      {116444735999999999ULL, -100},                   // just before 1970
  };
  // One tick is 100 ns. For the tick before 1970 the unsigned difference wraps to 2^64 - 1, times
  // 100 gives 2^64 - 100, and the signed cast reads -100.
  for (const auto& c : cases) EXPECT_EQ(DriverTimestampToUnixNanos(c.filetime), c.unix_nanos);
}

struct Recorded {
  std::string line;
  int64_t unix_nanos;
};

class DriverLogTest : public ::testing::Test {
 protected:
  DriverLogTest() {
    ProcessLogger::Get().SetPrefix("[wg0] ");
    ProcessLogger::Get().SetOutput([this](std::string_view line) { printed.emplace_back(line); });
  }
  ~DriverLogTest() override {
    // The process logger outlives the fixture, so the lambda holding this must be taken out before
    // printed is destroyed.
    ProcessLogger::Get().SetOutput(nullptr);
    ProcessLogger::Get().SetPrefix("");
  }
  std::vector<std::string> printed;
  std::vector<Recorded> stored;
};

TEST_F(DriverLogTest, IntoTheRingLogWithTheDriversTime) {
  DriverLogTarget target;
  target.ring_log_in_use = [] { return true; };
  target.write_with_timestamp = [this](std::string_view line, int64_t nanos) {
    stored.push_back({std::string(line), nanos});
  };
  LogDriverMessage(target, 133485408000000000ULL, u"Handshake for peer 1 (\u00e9) done");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].line, "[wg0] Handshake for peer 1 (\xc3\xa9) done");
  EXPECT_EQ(stored[0].unix_nanos, 1704067200000000000LL);
  EXPECT_TRUE(printed.empty());
}

TEST_F(DriverLogTest, OrdinaryLineWhenTheRingLogIsNotInUse) {
  DriverLogTarget target;
  target.ring_log_in_use = [] { return false; };
  target.write_with_timestamp = [this](std::string_view line, int64_t nanos) {
    stored.push_back({std::string(line), nanos});
  };
  LogDriverMessage(target, 133485408000000000ULL, u"Interface up");
  // A target with no functions set must fall through to the process logger; its time stamp is not
  // used there.
  LogDriverMessage(DriverLogTarget{}, 0, u"Interface down");
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(printed, (std::vector<std::string>{"[wg0] Interface up", "[wg0] Interface down"}));
}

}  // namespace
}  // namespace orvel::driver
