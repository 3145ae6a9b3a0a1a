// Where the tunnel process's executable and its tunnel configuration lie:
// both in the process directory recorded at Init.
#pragma once

#include <string>

#include "shared/process/process.h"

namespace orvel::config {

// The process directory joined with ProcessWireguard + ".exe", cleaned;
// empty before the process identity is initialised.
std::string WireGuardShellPath();
std::string WireGuardShellPath(const process::Runtime& runtime);

// "Orvel_Tunnel.conf" beside the shell path; empty when that is empty.
std::string WireGuardTunnelConfigPath();
std::string WireGuardTunnelConfigPath(const process::Runtime& runtime);

}  // namespace orvel::config
