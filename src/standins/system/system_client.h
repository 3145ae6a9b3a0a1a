// The client side of the simulated system process, shared by the stand-in
// IP Helper and filtering engine: a call and its reply, the calls a library
// answers itself, and the thread on which change notifications arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "standins/system/system_messages.h"

namespace orvel::standin {

struct SystemReply {
  uint32_t code = 0;
  std::vector<uint8_t> payload;  // what the call gives back, after the code
  MessageReader Reader() const { return MessageReader(payload); }
};

// One call to the system process; the code is kSystemUnavailable when it
// did not answer in time. The first call of a process introduces it.
SystemReply CallSystemProcess(Library library, SystemCall call, const MessageWriter& arguments,
                              LibraryCounters counters);

// Records a call the library answered without the system process (an
// argument it refused, an injected failure, a free).
void NoteCall(Library library, const char* name, uint32_t code, LibraryCounters counters);

// Tells the system process the library's counters after it handed out
// memory, which the reply of the call that asked for it came before.
void UpdateCounters(Library library, LibraryCounters counters);

// Called on the notification thread for each notification of `cookie`.
using NotificationHandler = std::function<void(const NotificationMessage&)>;

// A new number for a registration, its handler in place before the system
// process can send anything for it; the notification channel and its thread
// run from the first one on. Nothing when the system process did not
// answer the channel's opening.
std::optional<uint32_t> AddNotificationHandler(NotificationHandler handler);
void RemoveNotificationHandler(uint32_t cookie);

// When called from inside a callback of the registration `handle` (on the
// notification thread): asks the system process to cancel it from there, as
// the callback's own thread would, and gives its result. Otherwise nothing.
std::optional<uint32_t> CancelFromInsideCallback(uint64_t handle, uint32_t cookie);

}  // namespace orvel::standin
