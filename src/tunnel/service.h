// The tunnel service. `Run` turns a configuration file's path into the
// service name and hands the process to the service control manager; the
// service handler then brings the tunnel up, keeps it running until it is
// asked to stop or the network side fails, and takes it down again.
#pragma once

#include <string_view>

#include "base/result.h"

namespace orvel::tunnel {

// Everything the service reaches outside itself: the ports of the service
// manager, the clock, the driver library, the configuration store, the
// network side and the process's own calls, and what is made from them.
// Defined in tunnel/service_system.h.
class ServiceSystem;

// Runs the tunnel of the configuration file at `path` as the service
// "WireGuardTunnel$<name>" and returns when the service has stopped. Fails
// with "Tunnel name is not valid" (nothing registered), with the error of
// the name taken from the path, or with the dispatcher's error (for
// instance when the process was not started by the service manager).
Status Run(std::string_view path, ServiceSystem& system);

}  // namespace orvel::tunnel
