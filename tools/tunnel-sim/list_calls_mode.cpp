#include <cstdio>
#include <set>
#include <string>

#include "base/logger.h"
#include "options.h"
#include "service_run.h"
#include "simulation/simulated_windows.h"

namespace orvel::tunnel_sim {

int ListCallsMode(const std::string& path, const std::string& text) {
  ProcessLogger::Get().SetOutput([](std::string_view) {});
  simulation::SimulatedWindows win(platform::SystemClock());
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
