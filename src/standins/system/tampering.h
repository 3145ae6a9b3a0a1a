// Changes made behind the tunnel's back by another program or an
// administrator, as the Wine runs plant them to show that a reader of the
// system sees them: one control line each, applied by the simulated system
// process to its own state, so every client reads the same.
#pragma once

#include <optional>
#include <string>

#include "standins/system/system_state.h"

namespace orvel::standin {

// One tampering control line:
//   delete-route PREFIX    the route of PREFIX (A.B.C.D/LENGTH or an IPv6
//                          prefix) on the tunnel's adapter is deleted
//   foreign-permit-filter  another provider adds a permit-everything filter
//                          for IPv4 connections to the tunnel's sublayer, at
//                          the highest weight there is
//   dns-server ADDRESS     the adapter's IPv4 DNS servers become ADDRESS
//   restore                every change above is undone, in reverse order
// Returns "ok", why the change could not be made, or nothing when `command`
// is not a tampering line. `s.mutex` held.
std::optional<std::string> ApplyTampering(SystemState& s, const std::string& command);

}  // namespace orvel::standin
