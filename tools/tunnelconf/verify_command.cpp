// tunnelconf verify CONFIG: whether this machine holds what CONFIG must put
// on it, the tunnel being the one named by the file's name. The machine is
// read as `report` and `snapshot` read it; CONFIG is brought up by the real
// service code on a simulated machine started from that snapshot and read
// the same way; the two are compared field by field. Fields Windows sets
// itself are left out. It changes nothing on the system.
#include <cstdio>
#include <string>

#include "commands.h"
#include "conf/storage.h"
#include "live_machine.h"
#include "load.h"
#include "simulation/verify.h"

namespace orvel::tools::tunnelconf {
namespace {

constexpr char kVerifyUsage[] =
    "usage: tunnelconf verify CONFIG\n"
    "Compares what the tunnel named by CONFIG's file name has on this system with\n"
    "what CONFIG must put there. Exit status 0: \"verify: the system matches the\n"
    "configuration\"; 1: each difference on a line of its own, by part and field;\n"
    "2: the tunnel is not running, or the system could not be read. It changes\n"
    "nothing on the system. Run it elevated.\n";

}  // namespace

int VerifyCommand(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  LiveMachineOptions options;
  if (const int status = TakeLiveMachineOptions(args, options); status != 0) return status;
  if (args.size() != 1 || args[0].starts_with("--")) {
    std::fprintf(args.size() == 1 && args[0] == "--help" ? stdout : stderr, "%s%s", kVerifyUsage,
                 kLiveMachineUsage);
    return args.size() == 1 && args[0] == "--help" ? 0 : kUsageStatus;
  }
  const std::string& file = args[0];
  // The loader's own message for a configuration that does not load.
  if (!LoadAsService(file)) return kUsageStatus;
  auto tunnel = conf::NameFromPath(file);
  if (!tunnel.ok()) return CommandFailed("verify", tunnel.error().Message());
  auto text = ReadTextFile(file);
  if (!text.ok()) return CommandFailed("verify", text.error().Message());
  if (options.simulated.empty()) options.simulated = file;
  auto machine = ReadMachine(*tunnel, options);
  if (!machine.ok()) return CommandFailed("verify", machine.error().Message());
  auto outcome = simulation::Verify(*machine, *tunnel, *text, LiveServiceSid(*tunnel));
  if (!outcome.ok()) return CommandFailed("verify", outcome.error().Message());
  std::fputs(outcome->text.c_str(), stdout);
  return outcome->exit_status;
}

}  // namespace orvel::tools::tunnelconf
