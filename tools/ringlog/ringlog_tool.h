// The ring log reader: "ringlog dump FILE" prints every complete record,
// oldest first; "ringlog follow FILE" prints the same and then each new
// record once as it completes, until stopped. The file is opened read-only
// and never changed.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "ringlogger/ringlogger.h"

namespace orvel::ringlog_tool {

struct ToolEnv {
  ringlogger::RingloggerEnv logger;
  ringlogger::ByteSink* out;
  ringlogger::ByteSink* err;
  // Set from outside (the interrupt handler) to end a follow.
  const std::atomic<bool>* stop;
};

// Runs the command line `args` (without the program name). Returns the exit
// status: 0 done, 1 the file cannot be read as a ring log, 2 bad usage.
int RunRinglog(const std::vector<std::string>& args, const ToolEnv& env);

}  // namespace orvel::ringlog_tool
