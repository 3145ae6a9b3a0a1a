// The calls the stand-in libraries send to the simulated system process,
// carried out on its IP stack (ip_helper_requests.h), its filtering engine
// (engine_requests.h) and its driver adapters.
#pragma once

#include <cstdint>

#include "standins/system/system_messages.h"
#include "standins/system/system_state.h"

namespace orvel::standin {

// The reply to one request: its code, then what it gives back.
struct RequestReply {
  uint32_t code = 0;
  MessageWriter payload;
};

// What carries out one kind of request.
using RequestHandler = RequestReply (*)(SystemState& s, const RequestHeader& h, MessageReader& in);

// Carries out one request; the caller records it and sends the reply.
RequestReply HandleRequest(SystemState& s, const RequestHeader& h, MessageReader& in);

}  // namespace orvel::standin
