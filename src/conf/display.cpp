/*
 * Turns raw byte counters and timestamps into localized text for people. Byte counts are scaled by
 * powers of 1024. A handshake time is shown as its distance from a current time, which String()
 * reads from the system clock and StringAt() takes as an argument, so the result can be computed
 * for a fixed moment. The wording, down to the separator between units, goes through
 * l18n::Sprintf.
 */
#include <string>
#include <vector>

#include "conf/config.h"
#include "l18n/l18n.h"
#include "platform/time/clock.h"

namespace orvel::conf {
namespace {

int64_t floorSeconds(int64_t nanos) {
  int64_t s = nanos / 1'000'000'000;
  // Integer division truncates toward zero, so a negative remainder needs one step down: -1 ns
  // gives -1 and not 0.
  if (nanos % 1'000'000'000 < 0) --s;
  return s;
}

}  // namespace

// The blank between number and unit is a no-break space, so the two never
// end up on different lines.
std::string Bytes::String() const {
  const uint64_t n = value;
  if (n < 1024) return l18n::Sprintf("%d\u00a0B", n);
  if (n < 1024ull * 1024) return l18n::Sprintf("%.2f\u00a0KiB", static_cast<double>(n) / 1024);
  if (n < 1024ull * 1024 * 1024) {
    return l18n::Sprintf("%.2f\u00a0MiB", static_cast<double>(n) / (1024.0 * 1024));
  }
  if (n < 1024ull * 1024 * 1024 * 1024) {
    return l18n::Sprintf("%.2f\u00a0GiB", static_cast<double>(n) / (1024.0 * 1024 * 1024));
  }
  return l18n::Sprintf("%.2f\u00a0TiB", static_cast<double>(n) / (1024.0 * 1024 * 1024 * 1024));
}

std::string HandshakeTime::String() const { return StringAt(platform::SystemClock().UnixNanos()); }

std::string HandshakeTime::StringAt(int64_t now_unix_nanos) const {
  // Both times are cut to whole seconds before they are compared, so a handshake at 5.9 s seen at
  // 6.1 s counts as 1 second ago.
  const int64_t u = floorSeconds(unix_nanos);
  const int64_t n = floorSeconds(now_unix_nanos);
  if (u == n) return l18n::Sprintf("Now");
  if (u > n) return l18n::Sprintf("System clock wound backward!");
  uint64_t left = static_cast<uint64_t>(n) - static_cast<uint64_t>(u);
  // A year is a flat 365 days. At least one second is left here, so parts cannot end up empty;
  // 3600 gives the hour alone, because zero units are dropped.
  const uint64_t years = left / 31536000;
  left %= 31536000;
  const uint64_t days = left / 86400;
  left %= 86400;
  const uint64_t hours = left / 3600;
  left %= 3600;
  const uint64_t minutes = left / 60;
  const uint64_t seconds = left % 60;
  std::vector<std::string> parts;
  if (years > 0) parts.push_back(l18n::Sprintf("%d year(s)", years));
  if (days > 0) parts.push_back(l18n::Sprintf("%d day(s)", days));
  if (hours > 0) parts.push_back(l18n::Sprintf("%d hour(s)", hours));
  if (minutes > 0) parts.push_back(l18n::Sprintf("%d minute(s)", minutes));
  if (seconds > 0) parts.push_back(l18n::Sprintf("%d second(s)", seconds));
  const std::string separator = l18n::Sprintf("[UnitSeparator]");
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return l18n::Sprintf("%s ago", joined);
}

}  // namespace orvel::conf
