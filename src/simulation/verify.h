// `tunnelconf verify`: whether a machine holds what a configuration must
// put on it. The configuration is brought up by the real service code on a
// simulated machine started from the machine's own network (its snapshot),
// that machine is read back as the live one is, and the two are compared
// field by field.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "simulation/live_network.h"

namespace orvel::simulation {

struct VerifyOutcome {
  // One line per difference, or the one line of a match or of a tunnel
  // that does not run.
  std::string text;
  // 0: matches; 1: differs; 2: the tunnel does not run.
  int exit_status = 0;
};

// `live` read from the machine with the tunnel `tunnel`; `config_text` the
// configuration the tunnel should be running; `service_sid` the SID of the
// tunnel's service on that machine (empty: the simulated engine's).
Result<VerifyOutcome> Verify(const LiveMachine& live, const std::string& tunnel,
                             const std::string& config_text,
                             const std::vector<uint8_t>& service_sid = {});

}  // namespace orvel::simulation
