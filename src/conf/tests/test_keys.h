// Keys for tests: every byte the same value, so a key in a message or an
// image tells which one it is.
#pragma once

#include <cstdint>

#include "conf/key.h"

namespace orvel::conf {

inline Key keyOf(uint8_t fill) {
  Key k;
  k.bytes.fill(fill);
  return k;
}

}  // namespace orvel::conf
