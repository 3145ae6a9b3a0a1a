/*
 * Turns the state of the simulated machine into text, one report per step. Prepare has to come
 * first: it sets up the token and sorts the change file, applying starting changes at once and
 * queueing the others in later_. WhileUp then plays that queue in file order, and settled polls
 * report until the tunnel's own tasks have stopped altering the result.
 */
#include "report_run.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "conf/storage.h"
#include "internal/platform/pc/process/wireguard/service_sid/service_sid.h"
#include "simulation/network_changes.h"
#include "simulation/system_report.h"

namespace orvel::tunnel_sim {

reportRun::reportRun(simulation::SimulatedWindows& win, std::string report_path,
                     std::string changes_path)
    : win_(win), report_path_(std::move(report_path)), changes_path_(std::move(changes_path)) {}

Status reportRun::Prepare(const std::string& tunnel_name) {
  // The service's own SID, as the service manager puts it in the token of
  // a service process; the simulated engine's default is a made-up one.
  const std::vector<uint8_t> sid = wireguard::ServiceSid(conf::ServiceNameOfTunnel(tunnel_name));
  win_.wfp.SetServiceSid(sid);
  win_.wfp.SetTokenGroups({
      {platform::sim::SimWfp::MakeSid(1, {0}), 0x7},        // Everyone
      {platform::sim::SimWfp::MakeSid(5, {32, 544}), 0xF},  // Administrators, owner
      {sid, 0xE},
  });
  if (changes_path_.empty()) return Ok();
  std::ifstream in(changes_path_);
  if (!in) return Error("cannot read " + changes_path_);
  std::string line;
  // Trailing carriage returns and spaces are stripped, so a file with Windows line endings yields
  // the same commands.
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (!simulation::IsStartingChange(line)) {
      later_.push_back(line);
      continue;
    }
    // No tunnel adapter is open before the service starts, so none is passed.
    const std::string result =
        simulation::ApplyNetworkChange(win_.stack, win_.interfaces, line, {});
    if (result != "ok") return Error("network change \"" + line + "\": " + result);
  }
  return Ok();
}

std::string reportRun::report() const {
  std::vector<simulation::ReportedAdapter> adapters;
  std::vector<uint64_t> luids;
  // The LUIDs gathered here tell AddNetworkState which interfaces belong to the tunnel's adapters.
  for (const auto& a : win_.driver.OpenAdapters()) {
    adapters.push_back({a.name, a.state, a.configuration});
    luids.push_back(a.luid);
  }
  simulation::SystemSnapshot snapshot;
  simulation::AddNetworkState(snapshot, win_.stack, luids);
  simulation::AddFirewallState(snapshot, win_.wfp, u"C:\\Program Files\\Orvel",
                               [this](uint64_t luid) {
                                 const auto row = win_.stack.Interface(luid);
                                 return row ? row->alias : std::string("(none)");
                               });
  return simulation::DriverReport(adapters) + simulation::NetworkReport(snapshot) +
         simulation::FirewallReport(snapshot);
}

std::string reportRun::settled() const {
  // What the tunnel does about a change runs on its own tasks: the report
  // is taken once it has stayed the same for a quarter of a second.
  std::string last;
  int same = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    (void)win_.stack.WaitForNotifications(std::chrono::seconds(5));
    std::string now = report();
    if (now == last) {
      // Five equal comparisons in a row, 50 ms apart, make the quarter second; one different
      // report resets the count to 0.
      if (++same >= 5) break;
    } else {
      same = 0;
      last = std::move(now);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // When the 15 seconds run out first, this is the latest reading, even if it was still changing.
  return last;
}

Status reportRun::WhileUp() {
  std::ofstream out(report_path_, std::ios::trunc);
  if (!out) return Error("cannot write " + report_path_);
  out << "step 0: up\n" << settled();
  std::optional<uint64_t> adapter;
  // Read once, after step 0 has settled, and reused for every change; it stays empty when no
  // adapter is open.
  if (const auto open = win_.driver.OpenAdapters(); !open.empty()) adapter = open.front().luid;
  for (size_t i = 0; i < later_.size(); ++i) {
    const std::string result =
        simulation::ApplyNetworkChange(win_.stack, win_.interfaces, later_[i], adapter);
    // A failed change ends the run here, leaving the earlier steps in the file.
    if (result != "ok") return Error("network change \"" + later_[i] + "\": " + result);
    out << "step " << i + 1 << ": " << later_[i] << "\n" << settled();
  }
  // Flushing first makes a failed write of buffered text show in the check below.
  out.flush();
  if (!out) return Error("cannot write " + report_path_);
  return Ok();
}

}  // namespace orvel::tunnel_sim
