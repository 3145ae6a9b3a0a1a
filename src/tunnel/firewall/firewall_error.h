// Errors of the firewall carry the place that detected them, so that a
// failure report from the field points at the exact engine call.
#pragma once

#include <source_location>

#include "base/error.h"

namespace orvel::firewall {

// An error that stands for a Windows error code becomes "Firewall error at
// FILE:LINE: <cause>" with the location of the caller; any other error,
// including one already wrapped here, is returned unchanged, so an error is
// wrapped once, where it was first seen.
Error wrapErr(Error err, std::source_location location = std::source_location::current());

}  // namespace orvel::firewall
