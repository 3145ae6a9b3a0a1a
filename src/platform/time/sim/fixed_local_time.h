// A local zone with a fixed offset, for reproducible local time stamps.
#pragma once

#include <atomic>

#include "platform/time/local_time.h"

namespace orvel::platform::sim {

class FixedLocalTime final : public LocalTime {
 public:
  explicit FixedLocalTime(int32_t offset_seconds) : offset_(offset_seconds) {}
  int32_t ZoneOffsetSeconds(int64_t) override { return offset_.load(); }
  void SetOffset(int32_t offset_seconds) { offset_.store(offset_seconds); }

 private:
  std::atomic<int32_t> offset_;
};

}  // namespace orvel::platform::sim
