// Following a ring log that a service is writing: after the first dump,
// every record is printed once as it is finished. A record is claimed
// before it is written, so a slot can stay unfinished for a while, or for
// good when its writer died; it is watched apart, and the records after it
// are printed without waiting for it.
#pragma once

#include "ringlog_tool.h"
#include "ringlogger/layout.h"
#include "ringlogger/ringlogger.h"

namespace orvel::ringlog_tool {

// Prints the records that the dump described by `start` left out, and then
// every new one, polling `live` every 100 ms on the environment's clock
// until `env.stop` is set.
void Follow(const ringlogger::logMem& live, const ringlogger::FollowStart& start,
            const ToolEnv& env);

}  // namespace orvel::ringlog_tool
