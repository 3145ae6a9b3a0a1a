/*
 * Turns each message into one line and hands it to the installed output or, without one, to
 * standard error. The setters and Print share one mutex, which guards only the stored settings.
 * Print copies them in one locked step, so a message never mixes old and new settings, and a
 * change made meanwhile applies from the next message on.
 */
#include "base/logger.h"

#include <cstdio>
#include <ctime>

namespace orvel {
namespace {

CivilTime LibraryLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // std::tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3.
  return CivilTime{local.tm_year + 1900LL,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   0};
}

// "2006/01/02 15:04:05 "
std::string Timestamp(const CivilTime& t) {
  return Sprintf("%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                 t.second);
}

}  // namespace

ProcessLogger& ProcessLogger::Get() {
  // Never destroyed: threads the process does not own (the driver library's,
  // a watchdog) may still log while the process exits.
  static ProcessLogger* logger = new ProcessLogger;
  return *logger;
}

void ProcessLogger::SetPrefix(std::string prefix) {
  std::lock_guard lock(mutex_);
  prefix_ = std::move(prefix);
}

std::string ProcessLogger::Prefix() const {
  std::lock_guard lock(mutex_);
  return prefix_;
}

void ProcessLogger::SetTimeSource(TimeSource source) {
  std::lock_guard lock(mutex_);
  time_source_ = std::move(source);
}

void ProcessLogger::SetOutput(Output output) {
  std::lock_guard lock(mutex_);
  output_ = std::move(output);
}

void ProcessLogger::Print(std::string_view message) {
  Output output;
  TimeSource time_source;
  std::string line;
  {
    // The lock ends before the output or the time source is called, so either may use the logger
    // itself without deadlocking on this non-recursive mutex.
    std::lock_guard lock(mutex_);
    output = output_;
    time_source = time_source_;
    line = prefix_;
  }
  line += message;
  if (output) {
    output(line);
    return;
  }
  line.insert(0, Timestamp(time_source ? time_source() : LibraryLocalTime()));
  // A message that brings its own line feed does not get a second one.
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvel
