/*
 * Two builds share one interface here. On Windows, ReadMachine hands the system's query objects to
 * the live reader; elsewhere it passes a configuration's text and a starting network to the
 * simulation. Callers run TakeLiveMachineOptions first, parse the arguments it leaves, then pass
 * the filled options to ReadMachine. LiveServiceSid is chosen by the same build switch, so its SID
 * belongs to the kind of machine that was read.
 */
#include "live_machine.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "load.h"
#ifdef _WIN32
#include "conf/storage.h"
#include "internal/platform/pc/process/wireguard/service_sid/service_sid.h"
#include "platform/net/ip_helper.h"
#include "platform/net/wfp.h"
#include "platform/process/process_query.h"
#include "platform/service/service_control.h"
#include "platform/system/registry.h"
#else
#include "platform/net/sim/wfp_engine.h"
#include "simulation/default_network.h"
#include "simulation/simulated_report.h"
#endif

namespace orvel::tools::tunnelconf {

int CommandFailed(const char* command, const std::string& message) {
  std::fprintf(stderr, "tunnelconf %s: %s\n", command, message.c_str());
  return kUsageStatus;
}

Result<std::string> ReadTextFile(const std::string& path) {
  // UTF-8, also where the narrow file functions take the ANSI code page.
  const std::u8string utf8(path.begin(), path.end());
  // Binary mode keeps line endings as they are in the file.
  std::ifstream in(std::filesystem::path(utf8), std::ios::binary);
  if (!in) return Error("cannot read " + path);
  std::ostringstream text;
  // An empty file inserts nothing and sets failure on `text`, not on `in`, so the result is an
  // empty string and not an error.
  text << in.rdbuf();
  return text.str();
}

#ifdef _WIN32

std::vector<uint8_t> LiveServiceSid(const std::string& tunnel) {
  return wireguard::ServiceSid(conf::ServiceNameOfTunnel(tunnel));
}

const char kLiveMachineUsage[] = "";

int TakeLiveMachineOptions(std::vector<std::string>&, LiveMachineOptions&) { return 0; }

Result<simulation::LiveMachine> ReadMachine(const std::string& tunnel, const LiveMachineOptions&) {
  const simulation::LiveSystem system{platform::SystemIpHelper(), platform::SystemWfp(),
                                      platform::SystemRegistry(), platform::SystemServiceControl(),
                                      platform::SystemProcessQuery()};
  return simulation::ReadLiveMachine(system, tunnel);
}

#else

const char kLiveMachineUsage[] =
    "This build has no Windows to read: --simulated FILE brings FILE up on the\n"
    "simulated machine (started with --network NETWORK, else the default\n"
    "network) and reads that.\n";

// The tunnel name is ignored: each tunnel gets the same SID from the simulated filter engine.
std::vector<uint8_t> LiveServiceSid(const std::string&) {
  return platform::sim::SimWfp().ServiceSid();
}

int TakeLiveMachineOptions(std::vector<std::string>& args, LiveMachineOptions& options) {
  // Taken first, so that the scan below sees neither --network nor its FILE.
  if (const int status = TakeNetworkOption(args, options.network); status != 0) return status;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--simulated") continue;
    if (i + 1 == args.size()) return kUsageStatus;
    options.simulated = args[i + 1];
    // Removes the option and its value: with i = 1, elements 1 and 2 go. A second --simulated
    // would stay in `args` for the caller's own parsing.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return 0;
  }
  return 0;
}

Result<simulation::LiveMachine> ReadMachine(const std::string& tunnel,
                                            const LiveMachineOptions& options) {
  if (options.simulated.empty())
    return Error("this build reads a simulated machine: --simulated FILE");
  auto text = ReadTextFile(options.simulated);
  if (!text.ok()) return std::move(text).error();
  // value_or evaluates its argument first, so the default network is built even when the options
  // hold one.
  return simulation::ReadWhileUp(tunnel, *text,
                                 options.network.value_or(simulation::DefaultStartingNetwork()));
}

#endif

}  // namespace orvel::tools::tunnelconf
