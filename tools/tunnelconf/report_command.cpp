// tunnelconf report [--tunnel NAME]: what the tunnel NAME put on this
// machine, read back through the system's own query calls. On Windows it
// reads the machine it runs on; the host build has no such machine and
// reads a simulated one that brings a configuration up first, for tests.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "commands.h"
#include "simulation/live_report.h"
#ifdef _WIN32
#include "platform/net/ip_helper.h"
#include "platform/net/wfp.h"
#include "platform/process/process_query.h"
#include "platform/service/service_control.h"
#include "platform/system/registry.h"
#else
#include "simulation/simulated_report.h"
#endif

namespace orvel::tools::tunnelconf {
namespace {

// Adjacent literals join into one string, so the host build's extra lines become part of the same
// text. It goes to standard output when asked for with --help, and to standard error when the
// arguments are wrong.
constexpr char kHelp[] =
    "usage: tunnelconf report [--tunnel NAME]\n"
    "Prints what the tunnel NAME (default Orvel_Tunnel) has on this system: its\n"
    "interface with its IP interfaces, addresses, routes and DNS settings, and\n"
    "its filtering sessions, provider, sublayer and filters, read back from\n"
    "Windows. It changes nothing on the system. Run it elevated.\n"
    "The first line tells the state: the report itself while the tunnel runs\n"
    "(exit status 0); \"nothing of tunnel NAME on this system\" when it does not\n"
    "run and nothing of it is left (0); \"left behind:\" and what is left, then\n"
    "those parts, when it does not run but something remains (1). Exit status 2:\n"
    "the system could not be read.\n"
#ifndef _WIN32
    "This build has no Windows to read: --simulated FILE brings FILE up on the\n"
    "simulated machine and reads that, --moment up|killed|stopped (default up)\n"
    "picks when: while up, after the service's process was killed, or after a\n"
    "clean stop.\n"
#endif
    ;

// The exit status comes with the report, so the choice between 0 and 1 described in the help is
// made where the text is built, not here.
int print(const simulation::LiveReport& report) {
  std::fputs(report.text.c_str(), stdout);
  return report.exit_status;
}

// Uses the same status as wrong arguments, which keeps an unreadable system apart from the 1 that
// means something was left behind.
int failed(const std::string& message) {
  std::fprintf(stderr, "tunnelconf report: %s\n", message.c_str());
  return kUsageStatus;
}

}  // namespace

// Parses the arguments, obtains a reading for this build's kind of machine, then prints it.
// Arguments are handled from left to right and a repeated option keeps its last value.
int ReportCommand(const std::vector<std::string>& args) {
  std::string tunnel = kDefaultTunnel;
  std::string simulated, moment = "up";
  for (size_t i = 0; i < args.size(); ++i) {
    // Ends the command as soon as it is reached: {"--tunnel", "x", "--help"} prints the help and
    // returns 0, while an unknown argument before it fails first.
    if (args[i] == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // The bound check makes a trailing --tunnel without NAME fall through to the usage error. The
    // ++i consumes the value, so it is not parsed as an option itself: {"--tunnel", "--help"}
    // names a tunnel "--help".
    if (args[i] == "--tunnel" && i + 1 < args.size()) {
      tunnel = args[++i];
#ifndef _WIN32
    } else if (args[i] == "--simulated" && i + 1 < args.size()) {
      simulated = args[++i];
    } else if (args[i] == "--moment" && i + 1 < args.size()) {
      moment = args[++i];
#endif
    } else {
      std::fputs(kHelp, stderr);
      return kUsageStatus;
    }
  }
#ifdef _WIN32
  const simulation::LiveSystem system{platform::SystemIpHelper(), platform::SystemWfp(),
                                      platform::SystemRegistry(), platform::SystemServiceControl(),
                                      platform::SystemProcessQuery()};
  auto reading = simulation::ReadLiveSystem(system, tunnel);
  if (!reading.ok()) return failed(reading.error().Message());
  return print(simulation::LiveReportText(*reading, tunnel));
#else
  // Checked before any file is opened. It also guarantees that `moment` is one of three words,
  // which the selection at the end relies on.
  if (simulated.empty() || (moment != "up" && moment != "killed" && moment != "stopped")) {
    std::fputs(kHelp, stderr);
    return kUsageStatus;
  }
  std::ifstream in(simulated);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that did not open leaves `in` failed, so testing after the copy still catches it, and
  // the empty text is never used.
  if (!in) return failed("cannot read " + simulated);
  auto reports = simulation::ReportOnSimulatedMachine(tunnel, text.str());
  if (!reports.ok()) return failed(reports.error().Message());
  // One call yields the reports for all three moments and only the chosen one is printed. The last
  // branch needs no test, since only "stopped" is left by then.
  return print(moment == "up"       ? reports->running.live
               : moment == "killed" ? reports->killed.live
                                    : reports->stopped.live);
#endif
}

}  // namespace orvel::tools::tunnelconf
