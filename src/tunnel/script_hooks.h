// Script hooks: the PreUp, PostUp, PreDown and PostDown commands of a
// configuration. They run with the service's rights, so only when the
// administrator has allowed it, through the system's command interpreter,
// with their output copied into the log.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "platform/process/child_process.h"
#include "platform/time/clock.h"
#include "platform/windows_errors.h"

namespace orvel::tunnel {

// What a command that exited with a non-zero code makes the step fail with.
using platform::kErrorGenericCommandFailed;

// The longest output line that is logged. At a longer one the reader stops
// logging but keeps draining the pipe, so the command never blocks on it.
inline constexpr size_t kMaxScriptOutputLine = 64 * 1024;

// How long output may still arrive after the command has ended. A process
// the command left behind can hold the pipe open for ever; after this the
// read is cancelled and the hook returns.
inline constexpr std::chrono::seconds kScriptOutputDrainLimit{2};

struct ScriptEnvironment {
  platform::ChildProcessApi* processes = nullptr;
  platform::Clock* clock = nullptr;
  // The administrator switch of that name (true only when set non-zero).
  std::function<bool(std::string_view name)> AdminBool;
};

// Runs `command` with WIREGUARD_TUNNEL_NAME set to `tunnel_name` and logs
// its output. Success for an empty command, for a command the
// administrator has not allowed (logged), and for exit code 0; 14109 for
// another exit code; else the failing call's own error.
Status runScriptCommand(std::string_view command, std::string_view tunnel_name,
                        const ScriptEnvironment& env);

}  // namespace orvel::tunnel
