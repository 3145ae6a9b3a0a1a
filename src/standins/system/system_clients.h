// The clients of the simulated system process: who they are, the channel
// their notifications go back on, and what Windows does once one has ended.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/net/wfp.h"
#include "standins/system/system_messages.h"
#include "standins/system/system_state.h"

namespace orvel::standin {

// A line on standard output, flushed at once (the script reads it live).
void Log(const std::string& line);

// The Windows code of a result: 0 for success.
uint32_t CodeOf(const orvel::Status& status);
template <typename T>
uint32_t CodeOf(const orvel::Result<T>& result) {
  return result.ok() ? 0 : CodeOf(orvel::Status(result.error()));
}

inline platform::WfpEngineHandle EngineOf(uint64_t handle) {
  return platform::WfpEngineHandle{handle};
}

// Makes sure a client is known; `s.mutex` held.
ClientProcess& ClientOf(SystemState& s, uint32_t pid);

// From now on `pid`'s notifications go to it over `pipe`.
void KeepChannel(uint32_t pid, HANDLE pipe);

// Sends a notification to `pid` and waits until its callback returned; a
// callback that cancels its own registration does so from here, as from
// the callback's own thread on Windows.
void Deliver(SystemState& s, uint32_t pid, const NotificationMessage& message);

// What Windows does when a client process has ended.
void CleanUpAfter(SystemState& s, uint32_t pid);

// Watches the clients' process handles, never returning: a pipe may stay
// open a while in a process that is dying, its handle is signalled once it
// is gone.
void ReapEndedClients(SystemState& s);

}  // namespace orvel::standin
