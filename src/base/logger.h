// The process's standard logger: every message of the tunnel service goes
// through it. Until an output is set (the ring log, once it is open) each
// message becomes one line on standard error, preceded by the local date and
// time as "2006/01/02 15:04:05 ". A prefix (the tunnel name in brackets) can
// be set and stands before the message.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/time_format.h"

namespace orvel {

class ProcessLogger {
 public:
  // Receives one finished message (prefix included, no time stamp, no line
  // feed) when an output is set.
  using Output = std::function<void(std::string_view message)>;

  // The local date and time that a standard-error line starts with.
  using TimeSource = std::function<CivilTime()>;

  static ProcessLogger& Get();

  // Where standard-error lines take their time from; the layer that owns
  // the clock and the time zone hands it down. Unset (or empty), the C
  // library's local time is used.
  void SetTimeSource(TimeSource source);

  void SetPrefix(std::string prefix);
  std::string Prefix() const;

  // Sends every later message to `output` instead of standard error. An
  // empty function restores standard error.
  void SetOutput(Output output);

  void Print(std::string_view message);

 private:
  mutable std::mutex mutex_;
  std::string prefix_;
  Output output_;
  TimeSource time_source_;
};

// Formats with Sprintf and writes one message through the process logger.
template <typename... Args>
void Logf(std::string_view format, const Args&... args) {
  ProcessLogger::Get().Print(Sprintf(format, args...));
}

}  // namespace orvel
