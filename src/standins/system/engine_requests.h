// The filtering-engine calls the stand-in fwpuclnt.dll sends to the
// simulated system process, carried out on its engine: one handler per
// engine call of the port's table.
#pragma once

#include "standins/system/system_requests.h"

namespace orvel::standin {

RequestReply HandleEngineRequest(platform::WfpCall call, SystemState& s, const RequestHeader& h,
                                 MessageReader& in);

}  // namespace orvel::standin
