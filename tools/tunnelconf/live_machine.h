// The machine `snapshot`, `verify` and `leaks --live` read. On Windows, the
// one the tool runs on, through the system's own query calls. The host
// build has no such machine and reads a simulated one instead, for tests:
// "--simulated FILE" brings FILE up on it (started with the network of
// "--network NETWORK", else the default one) and reads that.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "simulation/live_network.h"

namespace orvel::tools::tunnelconf {

struct LiveMachineOptions {
  // The host build's running configuration and its network.
  std::string simulated;
  std::optional<simulation::StartingNetwork> network;
};

// Takes the host build's options out of `args` (none on Windows). Returns
// 0, or the exit status to end with once the reason is printed.
int TakeLiveMachineOptions(std::vector<std::string>& args, LiveMachineOptions& options);

// The options' lines of a command's usage (empty on Windows).
extern const char kLiveMachineUsage[];

// Reads the machine for the tunnel `tunnel`.
Result<simulation::LiveMachine> ReadMachine(const std::string& tunnel,
                                            const LiveMachineOptions& options);

// The SID the tunnel's service holds in its token: on Windows NT
// SERVICE\<the tunnel's service>; on the simulated machine its made-up one.
std::vector<uint8_t> LiveServiceSid(const std::string& tunnel);

// Prints "tunnelconf COMMAND: MESSAGE" on standard error; the exit status
// of a system that could not be read.
int CommandFailed(const char* command, const std::string& message);

// The whole of a file, its path UTF-8.
Result<std::string> ReadTextFile(const std::string& path);

}  // namespace orvel::tools::tunnelconf
