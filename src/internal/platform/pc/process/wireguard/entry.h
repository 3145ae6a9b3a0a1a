// The entry logic of the tunnel process Orvel_wireguard, apart from the
// system's entry point so that it reads the same on every build.
#pragma once

#include "base/result.h"
#include "shared/process/process.h"

namespace orvel::wireguard {

// Runs inside Init before the process identity exists. Setting the DLL load
// policy and verifying the installation directory belong here.
Status preInit();

// The program over the process-wide runtime with preInit. Returns the exit
// status.
int Main();

// The program's steps over `runtime`: identity and shared log, then the
// tunnel. A failed Init ends the process at once with status 2 and the
// error on standard error, before any log line exists.
int Run(process::Runtime& runtime, const process::PreInitHook& pre_init);

}  // namespace orvel::wireguard
