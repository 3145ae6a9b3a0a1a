#include <cstdio>
#include <set>
#include <string>

#include "base/logger.h"
#include "options.h"
#include "service_run.h"
#include "simulation/simulated_windows.h"

namespace orvel::tunnel_sim {

int ListCallsMode(const Options& o, const std::string& path, const std::string& text) {
  ProcessLogger::Get().SetOutput([](std::string_view) {});
  simulation::SimulatedWindows win(platform::SystemClock(), o.network);
  if (!win.NetworkLoaded().ok()) {
    ProcessLogger::Get().SetOutput(nullptr);
    std::fprintf(stderr, "tunnel-sim: the starting network: %s\n",
                 win.NetworkLoaded().error().Message().c_str());
    return 2;
  }
  win.AllowScripts(true);
  win.AddConfig(path, text);
  win.UseNetworkStack();
  (void)RunService(win, path, [] {});
  std::set<std::string> seen;
  for (const std::string& call : win.faults.Calls()) {
    const std::string name = call.substr(0, call.rfind('#'));
    if (seen.insert(name).second) std::printf("%s\n", name.c_str());
  }
  return 0;
}

}  // namespace orvel::tunnel_sim
