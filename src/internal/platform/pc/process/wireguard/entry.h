// The entry logic of the tunnel process Orvel_wireguard, apart from the
// system's entry point so that it reads the same on every build.
//
// In order: the DLL load policy and the installation-directory check (as
// Init's pre-initialisation hook), the process identity and the shared log,
// "wireguard connect 0", the tunnel service for the configuration beside the
// executable, then "wireguard connect 1" and status 0, or
// "wireguard connect failed" and status 1. A failed Init ends the process at
// once with status 2 and the report on the standard error the process was
// started with, before any log line exists.
#pragma once

#include "base/result.h"
#include "internal/platform/pc/dll_security/install_dir.h"
#include "internal/platform/pc/process/wireguard/launch/launch.h"
#include "shared/process/process.h"

namespace orvel::wireguard {

// Sets the DLL load policy and, only when that worked, verifies the
// installation directory against `manifest`.
Status preInit(dll_security::InstallDir& install_dir,
               const dll_security::nativeManifestMap& manifest);
// The same over the real system with the compiled-in manifest.
Status preInit();

// `connect`: the configuration path beside the executable, then the launch
// step with it.
Status connect(const process::Runtime& runtime, const launch::RunFunction& run,
               launch::LineWriter& writer);

// The program's steps over `runtime`; returns the exit status (0 or 1).
int Program(process::Runtime& runtime, const process::PreInitHook& pre_init,
            const launch::RunFunction& run, launch::LineWriter& writer);

// The program over the process-wide runtime and line writer with preInit
// and `run`; ends the process (status 1 and 2 at once, without clean-up).
int Main(const launch::RunFunction& run);

}  // namespace orvel::wireguard
