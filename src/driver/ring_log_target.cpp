/*
 * Binds the log target to the global ring logger, which both callbacks look up at each call, so
 * the target may be built before that logger exists.
 */
#include "driver/driver_log.h"
#include "ringlogger/global_logger.h"

namespace orvel::driver {

DriverLogTarget RingLogTarget() {
  DriverLogTarget target;
  target.ring_log_in_use = [] { return ringlogger::GlobalLogger() != nullptr; };
  target.write_with_timestamp = [](std::string_view line, int64_t unix_nanos) {
    if (ringlogger::Ringlogger* logger = ringlogger::GlobalLogger()) {
      (void)logger->WriteWithTimestamp(line, unix_nanos);
    }
  };
  return target;
}

}  // namespace orvel::driver
