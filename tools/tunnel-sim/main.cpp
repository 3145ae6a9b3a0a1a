// tunnel-sim [options] CONFIG: runs the tunnel service's own code, from Run
// through the service manager to the stop sequence, against the simulated
// Windows for one configuration file, and shows what it did.
//
//   --at-boot         the manager started the service at boot
//   --no-ipv6         only the IPv4 interface appears
//   --no-interfaces   no IP interface appears (the watcher's one-minute
//                     timeout fires, on a clock that runs 30 times fast)
//   --allow-scripts   the administrator allows script commands
//   --fail CALL[#N]   fails the N-th (default first) call of CALL once; with
//                     --chaos, the N-th from the middle of the run on
//   --list-calls      names the calls a clean run makes, and exits (not
//                     with --fail)
//   --for SECONDS     stops the service after that long (default: Ctrl-C)
//   --stop            stops the service as soon as it has started
//   --report FILE     writes the system report once the tunnel is up, on the
//                     starting network (by default that of the Wine runs),
//                     then stops the service (see report_run.h)
//   --changes FILE    with --report: the network changes, one control line
//                     each, with a report after each
//   --network FILE    the machine starts with this network (a starting
//                     network file, see examples/networks/) instead of
//                     the made-up one the Wine runs have; not with --chaos,
//                     whose churn is written for that one
//
// The last line tells how the run ended: "stopped: exit code N,
// service-specific M, left behind: X" (N is 777 when the shutdown watchdog
// ended the process; X is what remains once the process has ended), or
// "not started: " and the reason. A --fail whose call never came is named
// on a line "fault not fired: CALL" before it. Exit status 0 only for a run
// that stopped and left nothing behind, with its fault injected.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "options.h"
#include "simulation/starting_network_text.h"
#include "tunnel/deterministic_guid.h"

using namespace orvel;
using namespace orvel::tunnel_sim;

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--at-boot")
      o.at_boot = true;
    else if (a == "--no-ipv6")
      o.no_ipv6 = true;
    else if (a == "--no-interfaces")
      o.no_interfaces = true;
    else if (a == "--allow-scripts")
      o.allow_scripts = true;
    else if (a == "--list-calls")
      o.list_calls = true;
    else if (a == "--stop")
      o.stop_at_once = true;
    else if (a == "--fail" && i + 1 < argc)
      o.fail = argv[++i];
    else if (a == "--chaos" && i + 1 < argc)
      o.chaos_seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--events" && i + 1 < argc)
      o.chaos_events = std::atoi(argv[++i]);
    else if (a == "--report" && i + 1 < argc)
      o.report = argv[++i];
    else if (a == "--changes" && i + 1 < argc)
      o.changes = argv[++i];
    else if (a == "--network" && i + 1 < argc) {
      auto network = simulation::ReadStartingNetworkFile(argv[++i]);
      if (!network.ok()) {
        std::fprintf(stderr, "tunnel-sim: %s\n", network.error().Message().c_str());
        return 2;
      }
      o.network = std::move(*network);
      o.network_given = true;
    } else if (a == "--for" && i + 1 < argc)
      o.for_seconds = std::atoi(argv[++i]);
    else if (!a.empty() && a[0] != '-' && o.config.empty())
      o.config = a;
    else
      return Usage();
  }
  if (o.config.empty() || (!o.changes.empty() && o.report.empty())) return Usage();
  if (o.chaos_seed && o.network_given) {
    std::fprintf(stderr,
                 "tunnel-sim: --network cannot be used with --chaos, whose churn is "
                 "written for the made-up machine\n");
    return 2;
  }
  if (o.list_calls && !o.fail.empty()) {
    std::fprintf(stderr,
                 "tunnel-sim: --fail cannot be used with --list-calls, which lists the calls of "
                 "a clean run\n");
    return 2;
  }
  std::ifstream file(o.config);
  if (!file) {
    std::fprintf(stderr, "tunnel-sim: cannot read %s\n", o.config.c_str());
    return 2;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string base = o.config.substr(o.config.find_last_of('/') + 1);

  if (o.chaos_seed) return ChaosMode(o, text.str(), base);
  const std::string path = "C:\\Program Files\\Orvel\\" + base;
  tunnel::SetFixedGUIDMode(true);

  if (o.list_calls) return ListCallsMode(o, path, text.str());
  return TunnelMode(o, path, text.str(), base);
}
