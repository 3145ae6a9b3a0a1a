// Puts a tunnel configuration's network settings on the adapter's interface
// of one address family: routes for the peers' allowed IPs, the interface
// addresses, router discovery, DAD, MTU and metric, and DNS.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "conf/config.h"
#include "tunnel/network_environment.h"

namespace orvel::tunnel {

// Configures `family` (2 or 23) of the interface `luid` from `conf`. When
// the service started at boot and the stack does not know the interface
// yet (ERROR_NOT_FOUND), the whole set-up is tried again once a second, up
// to 16 attempts.
Status configureInterface(const NetworkEnvironment& env, uint16_t family, const conf::Config& conf,
                          uint64_t luid);

// Removes the addresses of `addresses` from adapters that are not up, where
// a former connection may have left them bound. Reports nothing.
void cleanupAddressesOnDisconnectedInterfaces(const NetworkEnvironment& env, uint16_t family,
                                              const std::vector<conf::IPPrefix>& addresses);

}  // namespace orvel::tunnel
