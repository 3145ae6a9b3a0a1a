// Passes over a loaded configuration before it is shared: removing repeated
// network entries, and replacing peer host names by addresses, which the
// driver image needs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "conf/config.h"
#include "platform/net/resolver.h"
#include "platform/time/clock.h"

namespace orvel::conf {

// Keeps the first of entries with equal canonical text in the interface's
// Addresses and DNS and in each peer's AllowedIPs; the order of the rest is
// kept. Linear in the number of entries.
void DeduplicateNetworkEntries(Config& config);

// What resolution needs from the system.
struct ResolveEnvironment {
  platform::Resolver* resolver = nullptr;
  platform::Clock* clock = nullptr;
  // True when the service was started automatically while the machine was
  // booting, when name resolution may not be ready yet.
  std::function<bool()> StartedAtBoot;

  // The system's resolver and clock.
  static ResolveEnvironment System(std::function<bool()> started_at_boot);
};

// Replaces each peer's endpoint host by one address, in peer order. Stops at
// the first failure, which is returned; that peer's host is left empty.
Status ResolveEndpoints(Config& config, const ResolveEnvironment& env);

// One host, with up to 10 attempts (30 when started at boot) 4 seconds apart
// while resolution fails temporarily.
Result<std::string> resolveHostname(std::string_view host, const ResolveEnvironment& env);

// One attempt: the first IPv4 address, else the first IPv6 address (with
// "%scope" when the system gives a scope).
Result<std::string> resolveHostnameOnce(std::string_view host, platform::Resolver& resolver);

}  // namespace orvel::conf
