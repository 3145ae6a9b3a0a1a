/*
 * Runs a table of instants and zone offsets through FormatRfc3339Nano and compares the exact text,
 * covering trimmed fractions, zones of both signs, a leap day and an instant before 1970.
 */
#include "base/time_format.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(TimeFormatTest, Rfc3339NanoAgainstGo) {
  struct Case {
    int64_t unix_nanos;
    int32_t offset;
    const char* want;
  };
  // The -1 row needs division that rounds down; truncation would leave second 0 with a nanosecond
  // part of -1.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1'700'000'000 * kSecond + 123'000'000, 3600, "2023-11-14T23:13:20.123+01:00"},
      {1'700'000'000 * kSecond, -19'800, "2023-11-14T16:43:20-05:30"},
      {1'700'000'000 * kSecond + 1, 0, "2023-11-14T22:13:20.000000001Z"},
      {1'700'000'000 * kSecond + 500'000'000, 28'800, "2023-11-15T06:13:20.5+08:00"},
      {1'709'164'800 * kSecond, 0, "2024-02-29T00:00:00Z"},
      {-1, 0, "1969-12-31T23:59:59.999999999Z"},
      {951'782'400 * kSecond - 1, -3600, "2000-02-28T22:59:59.999999999-01:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRfc3339Nano(c.unix_nanos, c.offset), c.want);
}

}  // namespace
}  // namespace orvel
