// The pipe between the stand-in system libraries and the simulated system
// process: one message is a 32-bit length and that many bytes, every read
// and write bounded in time. A client keeps a few connections and uses a
// free one for each call, so a call made from inside a change notification
// never waits behind the call that is waiting for that notification.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "standins/system/system_messages.h"

namespace orvel::standin {

inline constexpr wchar_t kSystemPipeName[] = L"\\\\.\\pipe\\orvel-standin-system";

// How long one call may take before the client gives up on the system
// process: long enough for a cancel that waits for a slow callback.
inline constexpr DWORD kSystemCallBoundMs = 15000;

// Code a library answers with when the system process did not answer
// (RPC_S_SERVER_UNAVAILABLE, as the real libraries give when their service
// is gone).
inline constexpr uint32_t kSystemUnavailable = 1722;

// One message on `pipe` (opened for overlapped I/O); false when it could
// not be written or read whole within `bound_ms`.
bool WriteMessage(HANDLE pipe, const std::vector<uint8_t>& bytes, DWORD bound_ms);
std::optional<std::vector<uint8_t>> ReadMessage(HANDLE pipe, DWORD bound_ms);

// A new connection to the system process, or INVALID_HANDLE_VALUE when
// there is none within `bound_ms`.
HANDLE ConnectToSystem(DWORD bound_ms);

// Sends `header` and `arguments` (a message written after the header) and
// returns the reply: a result code, then what the call gives back. Nothing
// when the system process did not answer within kSystemCallBoundMs; that is
// then written to the state folder as pipe-<pid>.txt, with the call's name.
std::optional<std::vector<uint8_t>> CallSystem(const RequestHeader& header,
                                               const MessageWriter& arguments);

// A new connection, kept out of the pool, on which `header` was sent and
// answered with success; from then on it is the caller's alone. When the
// system process did not answer within kSystemCallBoundMs:
// INVALID_HANDLE_VALUE, recorded as for CallSystem.
HANDLE OpenChannel(const RequestHeader& header);

}  // namespace orvel::standin
