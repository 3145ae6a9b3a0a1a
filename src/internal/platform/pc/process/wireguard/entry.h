// The entry logic of the tunnel process Orvel_wireguard, apart from the
// system's entry point so that it reads the same on every build.
#pragma once

#include "base/result.h"

namespace orvel::wireguard {

// Runs inside Init before the process identity exists. Setting the DLL load
// policy and verifying the installation directory belong here.
Status preInit();

// The whole program: identity and shared log, then the tunnel. Returns the
// exit status; a failed Init ends the process at once with status 2.
int Main();

}  // namespace orvel::wireguard
