// tunnelconf: looks at tunnel configuration files the way the tunnel
// service reads them.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"
#include "commands.h"

namespace orvel::tools::tunnelconf {
namespace {

// Both views refer to string literals, which live as long as the program, so a row owns nothing.
// The table serves dispatch and the usage text alike: a new row is enough to make a command
// callable and listed.
struct SubCommand {
  std::string_view name;
  std::string_view usage;
  // Receives the arguments after the command's name and returns the exit status of the process. A
  // plain function pointer lets the table be constexpr.
  int (*run)(const std::vector<std::string>& args);
};

// One row per sub-command.
constexpr SubCommand kSubCommands[] = {
    {"check",
     "check FILE [--show-secrets]\n"
     "                        load FILE as the service does and print it (keys hidden)",
     CheckCommand},
    {"image", "image FILE [--resolve] write the driver configuration image to stdout",
     ImageCommand},
    {"guid", "guid FILE             print the adapter GUID the service requests for FILE",
     GuidCommand},
    {"firewall",
     "firewall FILE [--network NETWORK]\n"
     "                        print the firewall the tunnel would install for FILE",
     FirewallCommand},
    {"network",
     "network FILE [--json] [--network NETWORK]\n"
     "                        print the routes, addresses and DNS the tunnel would set",
     NetworkCommand},
    {"leaks",
     "leaks FILE [--json] [--fail-on-leak] [--probe PROTO:ADDRESS:PORT ...]\n"
     "      [--network NETWORK]\n"
     "                        bring FILE up on a simulated machine and show which\n"
     "                        connections would go around the tunnel",
     LeaksCommand},
    {"report",
     "report [--tunnel NAME] print what the tunnel NAME (default Orvel_Tunnel) has on\n"
     "                        this system, read back from Windows; changes nothing",
     ReportCommand},
    {"snapshot",
     "snapshot [FILE] [--tunnel NAME]\n"
     "                        write this machine's network as a starting network\n"
     "                        (for --network); changes nothing",
     SnapshotCommand},
    {"verify",
     "verify CONFIG         compare what the tunnel named by CONFIG has on this system\n"
     "                        with what CONFIG must put there; changes nothing",
     VerifyCommand},
    {"acl",
     "acl SDDL              the start-up check's verdict on an installation entry with\n"
     "                        this security descriptor (owner included), for LocalSystem",
     AclCommand},
};

// Prints to standard error and returns the status to exit with, so that callers can write `return
// usage()`.
int usage() {
  std::fprintf(stderr, "usage: tunnelconf COMMAND ARGS...\n");
  for (const SubCommand& c : kSubCommands) {
    // A string_view does not promise a terminating zero, so the length is passed as the precision,
    // which printf takes as an int.
    std::fprintf(stderr, "  tunnelconf %.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
  }
  std::fprintf(stderr,
               "NETWORK: a starting network file (see examples/networks/); without one the\n"
               "simulated machine is examples/networks/default.network\n");
  return kUsageStatus;
}

// Finds the command by an exact, case-sensitive match on the first argument and passes on the
// rest: {"guid", "a.conf"} calls GuidCommand with {"a.conf"}. An unknown name is reported before
// the usage text.
int run(std::vector<std::string> args) {
  // Has to come before the loop, which reads args[0].
  if (args.empty()) return usage();
  for (const SubCommand& c : kSubCommands) {
    if (args[0] == c.name) return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::fprintf(stderr, "tunnelconf: unknown command %s\n", args[0].c_str());
  return usage();
}

}  // namespace
}  // namespace orvel::tools::tunnelconf

#ifdef _WIN32
// The wide entry point keeps paths with characters outside the ANSI code
// page intact.
int wmain(int argc, wchar_t** argv) {
  // Holds the arguments as UTF-8, the encoding ReadTextFile expects of a path. Counting from 1
  // leaves out the program's name.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // wchar_t is 16 bits wide on Windows and holds UTF-16, so the units can be read as char16_t.
    args.push_back(orvel::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  }
  return orvel::tools::tunnelconf::run(std::move(args));
}
#else
// The arguments are passed on byte for byte, without the conversion the wide entry point needs.
int main(int argc, char** argv) {
  return orvel::tools::tunnelconf::run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
