// The interface watcher. Windows adds the tunnel adapter's IPv4 and IPv6
// interfaces some time after the adapter itself, and may add them again
// later; each time one of them is added, the watcher configures that family
// (addresses, routes, DNS, metric, MTU), follows the default route's MTU
// when the configuration sets none, starts the dynamic pitfall checks and
// tells the service loop that the family is up. At shutdown it removes what
// the tunnel put on the adapter and turns the firewall off.
//
// The service creates the watcher before the adapter (so no addition is
// missed), hands it the adapter with Configure once the adapter is up, reads
// `errors` and `started` while the tunnel runs, and calls Destroy before it
// closes the adapter.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/queue.h"
#include "base/result.h"
#include "services/error_codes.h"

namespace orvel::conf {
struct Config;
}
namespace orvel::driver {
class Adapter;
}

namespace orvel::tunnel {

// What the watcher needs from the system: the IP Helper port, the change
// notification registrations, the clock and the process's driver library.
// Defined with the network configuration code; `System()` gives the real one.
struct NetworkEnvironment;

// A failure for the service loop: the service error code and the error.
struct interfaceWatcherError {
  services::Error serviceError = services::Error::kSuccess;
  orvel::Error err{""};
};

class interfaceWatcher {
 public:
  virtual ~interfaceWatcher() = default;

  // Failures (capacity 2) and families whose set-up completed (capacity 4,
  // the address family values 2 and 23). Only the service loop reads them,
  // and it acts on the first entry of each only; a set-up never waits for
  // room (stored set-ups run before the loop reads at all), so an entry
  // that finds its queue full is dropped.
  virtual Queue<interfaceWatcherError>& Errors() = 0;
  virtual Queue<uint16_t>& Started() = 0;

  // Borrows the adapter and the configuration until Destroy; sets up the
  // families whose interfaces were already added and starts the 60-second
  // watchdog for the rest. No result: later failures arrive on Errors().
  virtual void Configure(driver::Adapter& adapter, const conf::Config& conf, uint64_t luid) = 0;

  // Ends the notifications, removes routes, addresses and DNS from the
  // adapter (when configured), turns the firewall off and finishes the
  // pitfall checks it started: those still running at `pitfalls_by` (the
  // monotonic time of the environment's clock; by default the finish
  // timeout from now) are let go. Never blocks on a full Errors() queue.
  virtual void Destroy(std::optional<std::chrono::nanoseconds> pitfalls_by = std::nullopt) = 0;
};

// A new watcher, registered for interface changes; fails with "unable to
// register interface change callback: %w".
Result<std::unique_ptr<interfaceWatcher>> watchInterface(const NetworkEnvironment& env);

}  // namespace orvel::tunnel
