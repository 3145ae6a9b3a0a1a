// Opening a ring log file for reading only, as tools that dump or follow the
// log of a running service do: the file is never created, resized or
// reinitialised, and a file that is not a ring log is refused.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"
#include "ringlogger/ringlogger.h"

namespace orvel::ringlogger {

// A read-only logger over `file_name`. Fails when the file cannot be opened,
// is not exactly the size of the layout, or lacks the magic number.
Result<std::unique_ptr<Ringlogger>> OpenRingloggerReadOnly(
    std::string_view file_name, const RingloggerEnv& env = RingloggerEnv::System());

}  // namespace orvel::ringlogger
