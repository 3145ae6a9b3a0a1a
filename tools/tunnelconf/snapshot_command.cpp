// tunnelconf snapshot [FILE] [--tunnel NAME]: this machine's network as a
// starting network (every interface but the tunnel's, their addresses and
// routes, the filters of other software counted by layer), in the text
// form tunnel-sim and tunnelconf read with --network. It changes nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands.h"
#include "live_machine.h"
#include "simulation/starting_network_text.h"

namespace orvel::tools::tunnelconf {
namespace {

constexpr char kSnapshotUsage[] =
    "usage: tunnelconf snapshot [FILE] [--tunnel NAME]\n"
    "Writes this machine's network (every interface but the tunnel NAME's, default\n"
    "Orvel_Tunnel, with its addresses and routes, and how many filters other\n"
    "software has in each layer) to FILE, or to standard output, in the form\n"
    "--network NETWORK reads. It changes nothing on the system.\n";

}  // namespace

int SnapshotCommand(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  LiveMachineOptions options;
  if (const int status = TakeLiveMachineOptions(args, options); status != 0) return status;
  std::string tunnel = kDefaultTunnel, file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--tunnel" && i + 1 < args.size()) {
      tunnel = args[++i];
    } else if (!args[i].starts_with("--") && file.empty()) {
      file = args[i];
    } else {
      std::fprintf(stderr, "%s%s", kSnapshotUsage, kLiveMachineUsage);
      return args[i] == "--help" ? 0 : kUsageStatus;
    }
  }
  auto machine = ReadMachine(tunnel, options);
  if (!machine.ok()) return CommandFailed("snapshot", machine.error().Message());
  const std::string text = simulation::WriteStartingNetwork(machine->network);
  if (file.empty()) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  const std::u8string utf8(file.begin(), file.end());
  std::ofstream out(std::filesystem::path(utf8), std::ios::binary);
  out << text;
  out.close();
  if (!out) return CommandFailed("snapshot", "cannot write " + file);
  std::printf("snapshot: %zu interfaces written to %s\n", machine->network.interfaces.size(),
              file.c_str());
  return 0;
}

}  // namespace orvel::tools::tunnelconf
