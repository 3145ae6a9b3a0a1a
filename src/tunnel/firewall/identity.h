// The identity of the running tunnel service, as the filters that let its
// own traffic through match it: its executable's application identifier and
// a security descriptor that grants its service SID.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/net/wfp.h"

namespace orvel::firewall {

// The engine's application identifier of the running executable.
Result<std::vector<uint8_t>> getCurrentProcessAppID(platform::Wfp& wfp);

// A self-relative security descriptor whose DACL grants FWP_ACTRL_MATCH_FILTER
// to the service SID of the running service. Fails with ERROR_NO_SUCH_GROUP
// when the process token holds no service SID of its own (the process does
// not run as a service with a service SID).
Result<std::vector<uint8_t>> getCurrentProcessSecurityDescriptor(platform::Wfp& wfp);

// Whether `sid` is a well-formed service SID: S-1-5-80-x-x-x-x-x.
bool isServiceSid(const std::vector<uint8_t>& sid);

}  // namespace orvel::firewall
