// The configuration written back as text in its canonical form: every
// value in its canonical text, keys in a fixed order, lists joined by ", ".
#pragma once

#include <string>

#include "conf/config.h"

namespace orvel::conf {

std::string ToWgQuick(const Config& config);

}  // namespace orvel::conf
