// Service error codes: what the tunnel service was doing when it failed. The
// code decides the service's exit status unless a Windows error code inside
// the failure says more.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace orvel::services {

// Values are part of the service's exit status, so they never change.
// Values outside the list can occur (they come from outside as numbers) and
// print as an unknown error.
enum class Error : uint32_t {
  kSuccess = 0,
  kRingloggerOpen = 1,
  kLoadConfiguration = 2,
  kCreateNetworkAdapter = 3,
  kDNSLookup = 4,
  kFirewall = 5,
  kDeviceSetConfig = 6,
  kDeviceBringUp = 7,
  kBindSocketsToDefaultRoutes = 8,
  kMonitorMTUChanges = 9,
  kSetNetConfig = 10,
  kDetermineExecutablePath = 11,
  kTrackTunnels = 12,
  kEnumerateSessions = 13,
  kDropPrivileges = 14,
  kRunScript = 15,
  kWin32 = 16,
};

// The code's fixed message; "An unknown error has occurred" for any value
// outside the table.
std::string_view String(Error code);

// The code as an error value whose message is String(code).
orvel::Error AsError(Error code);

// One error out of a code and a failure: "<code message>: <error message>",
// keeping the failure as the cause. Without a code (0) the failure is
// returned unchanged; without a failure, the code alone.
std::optional<orvel::Error> CombineErrors(const std::optional<orvel::Error>& err, Error code);

struct ExitCode {
  bool service_specific = false;
  uint32_t code = 0;
};

// The service's exit status: the first Windows error code found in `err` or
// its causes; else the service code as a service-specific code; else 0.
ExitCode DetermineErrorCode(const std::optional<orvel::Error>& err, Error code);

}  // namespace orvel::services
