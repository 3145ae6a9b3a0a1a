// The tunnel service of this process, made from the operating system's own
// ports.
#pragma once

#include "tunnel/service_system.h"

namespace orvel::wireguard {

// Made on first use and kept until the process ends: the driver library in
// it may be called back by the driver's threads while the process exits.
tunnel::ServiceSystem& SystemServiceSystem();

}  // namespace orvel::wireguard
