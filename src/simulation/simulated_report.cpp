/*
 * Brings a configuration up on a simulated Windows and reads the result through query calls, for
 * the paired reports also from the machine's state. Both entry points silence the process log,
 * turn on fixed GUIDs, build a machine and let RunWhileUp start and stop the service. What must be
 * seen while the tunnel is up is read inside its callback. Around each live read the filtering
 * engine's process id changes to the reader's and then back to the service's.
 */
#include "simulation/simulated_report.h"

#include "base/logger.h"
#include "conf/storage.h"
#include "platform/process/sim/process_table.h"
#include "simulation/run_while_up.h"
#include "simulation/system_report.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::simulation {
namespace {

// The simulated engine knows one process at a time: the service's while it
// runs, the reader's while it reads.
constexpr uint32_t kServicePid = 4242;
constexpr uint32_t kReaderPid = 5150;
constexpr char kInstallation[] = "C:\\Program Files\\Orvel";

// The state report is finished before the process id changes and the live read starts, so nothing
// the reader does to the engine can show up in it.
ReportPair reportsNow(SimulatedWindows& win, platform::ProcessQuery& processes,
                      const std::string& tunnel, bool gone) {
  ReportPair pair;
  SystemSnapshot snapshot;
  std::vector<uint64_t> luids;
  for (const auto& a : win.driver.OpenAdapters()) luids.push_back(a.luid);
  AddNetworkState(snapshot, win.stack, luids);
  if (gone) {
    std::vector<platform::InterfaceGuid> guids;
    // Goes through the created adapters, not the open ones, because an adapter that is gone can
    // still have DNS settings kept under its GUID.
    for (const auto& a : win.driver.CreatedAdapters()) {
      platform::InterfaceGuid g;
      g.bytes = a.guid.bytes;
      guids.push_back(g);
    }
    AddKeptDns(snapshot, win.stack, guids);
  }
  AddFirewallState(snapshot, win.wfp, Utf8ToUtf16(kInstallation), [&](uint64_t luid) {
    const auto row = win.stack.Interface(luid);
    return row ? row->alias : std::string("(none)");
  });
  pair.from_state = NetworkReport(snapshot) + FirewallReport(snapshot);

  win.wfp.SetProcessId(kReaderPid);
  const LiveSystem live{win.stack, win.wfp, win.registry, win.services, processes};
  auto reading = ReadLiveSystem(live, tunnel);
  win.wfp.SetProcessId(kServicePid);
  // A failed read becomes report text with the value 2, so the pair is still complete and the
  // reports of other moments are not lost.
  pair.live = reading.ok() ? LiveReportText(*reading, tunnel)
                           : LiveReport{"error: " + reading.error().Message() + "\n", 2};
  return pair;
}

// A simulated Windows with the service's entry and process set by hand. The same path goes into
// the stored configuration, the service's command line and RunWhileUp, so the three must stay in
// step. The network stack is switched on here, before the service can ask for its interface
// watcher.
struct machine {
  SimulatedWindows win;
  platform::sim::ProcessTable processes;
  std::string path;
  std::string service;

  machine(const std::string& tunnel, const std::string& text,
          const StartingNetwork& network = DefaultStartingNetwork())
      : win(platform::SystemClock(), network) {
    path = std::string(kInstallation) + "\\Data\\Configurations\\" + tunnel + ".conf";
    win.AddConfig(path, text);
    win.UseNetworkStack();
    win.wfp.SetProcessId(kServicePid);
    service = conf::ServiceNameOfTunnel(tunnel);
    win.services.AddService(service, "WireGuard Tunnel: " + tunnel, 3,
                            "\"" + std::string(kInstallation) +
                                "\\Orvel_wireguard.exe\" /tunnelservice \"" + path + "\"");
    win.services.SetServiceProcess(service, platform::kServiceRunning, kServicePid);
    processes.Started(kServicePid);
  }
  // The process is gone; the service manager has not noticed yet (Wine's
  // never does), so only the process shows it.
  void killed() { processes.Ended(kServicePid, 1); }
  // Unlike killed(), also tells the service manager, so the process and the service's entry agree
  // that it stopped.
  void ended() {
    processes.Ended(kServicePid, 0);
    win.services.SetServiceProcess(service, platform::kServiceStopped, 0);
  }
  ReportPair reports(const std::string& tunnel, bool gone) {
    return reportsNow(win, processes, tunnel, gone);
  }
};

}  // namespace

Result<LiveMachine> ReadWhileUp(const std::string& tunnel, const std::string& config_text,
                                const StartingNetwork& network,
                                const std::function<void(SimulatedWindows&)>& change,
                                const std::vector<uint8_t>& service_sid) {
  ProcessLogger::Get().SetOutput([](std::string_view) {});
  tunnel::SetFixedGUIDMode(true);
  machine m(tunnel, config_text, network);
  if (!service_sid.empty()) m.win.wfp.SetServiceSid(service_sid);
  // Starts as an error, which stays if the callback never runs. After the run, a reading that
  // worked is replaced by the run's error if there is one, while an error already here is kept.
  Result<LiveMachine> out = Errorf("the tunnel did not come up");
  if (!m.win.NetworkLoaded().ok()) {
    out = Errorf("loading the starting network: %w", m.win.NetworkLoaded().error());
  } else {
    const Status ran = RunWhileUp(m.win, m.path, [&] {
      if (change) {
        // The tunnel may react to the change with writes of its own, so the network gets time to
        // settle before it is read.
        change(m.win);
        (void)m.win.SettleNetwork(SimulatedWindows::kSettleRounds);
      }
      m.win.wfp.SetProcessId(kReaderPid);
      const LiveSystem live{m.win.stack, m.win.wfp, m.win.registry, m.win.services, m.processes};
      out = ReadLiveMachine(live, tunnel);
      m.win.wfp.SetProcessId(kServicePid);
    });
    if (!ran.ok() && out.ok()) out = ran.error();
  }
  ProcessLogger::Get().SetOutput(nullptr);
  return out;
}

Result<SimulatedReports> ReportOnSimulatedMachine(const std::string& tunnel,
                                                  const std::string& config_text) {
  ProcessLogger::Get().SetOutput([](std::string_view) {});
  tunnel::SetFixedGUIDMode(true);
  SimulatedReports out;
  {
    // The block destroys this machine before the next is built: the constructor points the
    // process-wide filtering engine at its own machine, and the destructor sets it back to the
    // system's.
    machine m(tunnel, config_text);
    // The stop that follows the kill finds its handles closed; how it ends
    // is not this run's business.
    (void)RunWhileUp(m.win, m.path, [&] {
      out.running = m.reports(tunnel, false);
      (void)m.win.OutlivesProcess();
      m.killed();
      out.killed = m.reports(tunnel, true);
    });
  }
  machine m(tunnel, config_text);
  const Status ran = RunWhileUp(m.win, m.path, [] {});
  m.ended();
  out.stopped = m.reports(tunnel, true);
  ProcessLogger::Get().SetOutput(nullptr);
  if (!ran.ok()) return ran.error();
  return out;
}

}  // namespace orvel::simulation
