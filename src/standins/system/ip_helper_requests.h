// The IP Helper calls the stand-in iphlpapi.dll sends to the simulated
// system process, carried out on its IP stack: one handler per call of the
// port's table.
#pragma once

#include "standins/system/system_requests.h"

namespace orvel::standin {

RequestReply HandleIpHelperRequest(platform::IpHelperCall call, SystemState& s,
                                   const RequestHeader& h, MessageReader& in);

}  // namespace orvel::standin
