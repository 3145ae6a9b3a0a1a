// Runs the whole service on the simulated Windows once cleanly, lists every
// platform call the run made, then fails each of them once in a run of its
// own, with an error code of its own, so that the code the service stops
// with tells whose error ended it. A failure must end the run with that
// call's code and log it once, behind the message of the step that made the
// call; only the calls written down below may be passed over, each for the
// reason given. Either way the stop sequence runs to the end, the watchdog
// stays quiet although the clock is moved past its 30 seconds, and nothing
// outlives the process. Every injected fault must fire, except those of the
// background calls named below.
//
// Two set-ups are swept: an ordinary start with an encrypted configuration
// and all four script hooks allowed, and a start at boot while the service
// manager's database is locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "services/error_codes.h"
#include "simulation/tests/service_test_support.h"
#include "tunnel/shutdown_watchdog.h"

namespace orvel::tunnel {
namespace {

using namespace std::chrono_literals;
using platform::IpHelperCall;
using platform::NameOf;
using platform::WfpCall;
using platform::sim::CallFaults;

// An encrypted configuration: loading it asks DPAPI too.
constexpr const char* kSweptPath = "C:\\Program Files\\Orvel\\demo.conf.dpapi";

const std::string kScripts =
    "PreUp = echo preup\nPostUp = echo postup\nPreDown = echo predown\nPostDown = echo postdown";

// Codes no Windows call gives and the service acts on in no special way
// (unlike "not found", "already exists" or "buffer overflow"), one per
// swept call.
constexpr uint32_t kFirstCode = 40001;

enum class Mode { kOrdinary, kLockedBoot };

const char* modeName(Mode mode) { return mode == Mode::kOrdinary ? "ordinary" : "boot"; }

// The step messages a failing call may end the run with (the service error's
// message, then what the step adds). A call not named here is a call whose
// failure must not end the run (see the lists below).
std::string step(services::Error code) { return std::string(services::String(code)) + ": "; }

// The steps a failing IP Helper call may end the run with: `net` is the
// set-up of the interface, `mtu` the MTU monitor's start. A call added to
// the port's table needs its answer here.
std::vector<std::string> ipHelperSteps(IpHelperCall call, const std::string& net,
                                       const std::string& mtu) {
  switch (call) {
    case IpHelperCall::kNotifyIpInterfaceChange:
      return {net + "unable to register interface change callback: ", mtu};
    case IpHelperCall::kNotifyRouteChange2:
      return {mtu};
    case IpHelperCall::kGetIpForwardTable2:
      return {net + "unable to set routes: ", mtu};
    case IpHelperCall::kCreateIpForwardEntry2:
    case IpHelperCall::kDeleteIpForwardEntry2:
      return {net + "unable to set routes: "};
    case IpHelperCall::kGetUnicastIpAddressTable:
    case IpHelperCall::kCreateUnicastIpAddressEntry:
      return {net + "unable to set ips: "};
    case IpHelperCall::kGetIpInterfaceEntry:
      return {net, mtu};
    case IpHelperCall::kSetIpInterfaceEntry:
      return {net + "unable to set metric and MTU: ", mtu};
    case IpHelperCall::kGetIfEntry2:
      return {mtu};
    case IpHelperCall::kConvertInterfaceLuidToGuid:
    case IpHelperCall::kSetInterfaceDnsSettings:
      return {net + "unable to set DNS: "};
    // Rows prepared in the caller's memory: they cannot fail.
    case IpHelperCall::kInitializeIpForwardEntry:
    case IpHelperCall::kInitializeUnicastIpAddressEntry:
    case IpHelperCall::kInitializeIpInterfaceEntry:
    // The address flush and the stale-address clean-up go on without them.
    case IpHelperCall::kDeleteUnicastIpAddressEntry:
    case IpHelperCall::kGetAdaptersAddresses:
    // Only the stop sequence cancels a registration.
    case IpHelperCall::kCancelMibChangeNotify2:
    // Only the report and the snapshot read them.
    case IpHelperCall::kGetIfTable2:
    case IpHelperCall::kConvertInterfaceAliasToLuid:
    case IpHelperCall::kGetInterfaceDnsSettings:
      return {};
  }
  return {};
}

// Whether a failing call of the filtering port may end the run with the
// firewall step. A call added to the port's table needs its answer here.
bool endsTheFirewallStep(WfpCall call) {
  switch (call) {
    case WfpCall::kEngineOpen:
    case WfpCall::kTransactionBegin:
    case WfpCall::kTransactionCommit:
    case WfpCall::kProviderAdd:
    case WfpCall::kSubLayerAdd:
    case WfpCall::kFilterAdd:
    case WfpCall::kGetAppIdFromFileName:
    case WfpCall::kCreateGuid:
    case WfpCall::kExecutablePath:
    case WfpCall::kCurrentProcessTokenGroups:
    case WfpCall::kSetAclEntries:
    case WfpCall::kMakeSelfRelativeSecurityDescriptor:
      return true;
    // The session is closed by the stop sequence, or after a failure whose
    // error is the one reported; so is a transaction aborted.
    case WfpCall::kEngineClose:
    case WfpCall::kTransactionAbort:
    // Only the report enumerates.
    case WfpCall::kProviderCreateEnumHandle:
    case WfpCall::kProviderEnum:
    case WfpCall::kProviderDestroyEnumHandle:
    case WfpCall::kSubLayerCreateEnumHandle:
    case WfpCall::kSubLayerEnum:
    case WfpCall::kSubLayerDestroyEnumHandle:
    case WfpCall::kFilterCreateEnumHandle:
    case WfpCall::kFilterEnum:
    case WfpCall::kFilterDestroyEnumHandle:
    case WfpCall::kSessionCreateEnumHandle:
    case WfpCall::kSessionEnum:
    case WfpCall::kSessionDestroyEnumHandle:
      return false;
  }
  return false;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& stepPrefixes() {
  static const auto* prefixes = [] {
    const std::string log = step(services::Error::kRingloggerOpen);
    const std::string load = step(services::Error::kLoadConfiguration);
    const std::string dns = step(services::Error::kDNSLookup);
    const std::string adapter = step(services::Error::kCreateNetworkAdapter);
    const std::string firewall = step(services::Error::kFirewall);
    const std::string drop = step(services::Error::kDropPrivileges);
    const std::string script = step(services::Error::kRunScript);
    const std::string net = step(services::Error::kSetNetConfig);
    const std::string mtu = step(services::Error::kMonitorMTUChanges);
    auto* m = new std::map<std::string, std::vector<std::string>, std::less<>>{
        {"CreateFileW(log.bin)", {log}},
        {"SetEndOfFile", {log}},
        {"CreateFileMappingW", {log}},
        {"MapViewOfFile", {log}},
        {"ReadFile(configuration)", {load}},
        {"CryptUnprotectData", {load}},
        {"GetAddrInfoW", {dns}},
        {"WireGuardCreateAdapter", {adapter + "Error creating adapter: "}},
        {"WireGuardSetAdapterLogging", {adapter + "Error enabling adapter logging: "}},
        {"WireGuardSetConfiguration", {step(services::Error::kDeviceSetConfig)}},
        {"WireGuardSetAdapterState", {step(services::Error::kDeviceBringUp)}},
        {"LookupPrivilegeValueW", {drop}},
        {"OpenProcessToken", {drop}},
        {"GetTokenInformation(TokenPrivileges)", {drop}},
        {"AdjustTokenPrivileges", {drop}},
    };
    for (const platform::IpHelperCallInfo& call : platform::kIpHelperCalls) {
      std::vector<std::string> steps = ipHelperSteps(call.call, net, mtu);
      if (!steps.empty()) (*m)[call.name] = std::move(steps);
    }
    for (const platform::WfpCallInfo& call : platform::kWfpCalls) {
      if (endsTheFirewallStep(call.call)) (*m)[call.name] = {firewall};
    }
    // The script hooks' calls: PreUp's and PostUp's end the start; PreDown's
    // and PostDown's come in the stop sequence.
    for (const char* call :
         {"GetSystemDirectoryW", "CreateFileW(NUL)", "CreatePipe", "GetEnvironmentStringsW",
          "CreateProcessW", "WaitForSingleObject", "GetExitCodeProcess"}) {
      (*m)[call] = {script};
    }
    return m;
  }();
  return *prefixes;
}

// Calls of the service's own sequence whose failure it passes over, with
// the reason. Failures inside the stop sequence (after stop pending was
// reported) are not reported at all and need no entry.
struct PassOver {
  const char* call;
  // Only this occurrence among the service's calls of `call` (0: every one).
  int occurrence;
  // Only in this mode; empty: in both.
  std::optional<Mode> mode;
  const char* reason;
};

constexpr const char* kSkippedRoute =
    "the default-interface search skips a route whose interface cannot be read";

const PassOver kPassOver[] = {
    {"SetServiceStatus",
     0,
     {},
     "a status report the manager refuses changes nothing in what the service does"},
    {"QueryServiceDynamicInformation",
     0,
     {},
     "a start reason that cannot be read counts as a start on demand (and is logged)"},
    {"WireGuardGetRunningDriverVersion", 0, {}, "only logged as a warning"},
    {"RegQueryValueExW(DangerousScriptExecution)",
     0,
     {},
     "a switch that cannot be read counts as absent: scripts are skipped"},
    {"RegOpenKeyExW",
     0,
     {},
     "a switch key that cannot be opened counts as absent: scripts are skipped"},
    {"ReadFile", 0, {}, "the script output reader stops at a read error; the command still runs"},
    {"OpenSCManagerW", 0, Mode::kLockedBoot,
     "the boot-time lock check is skipped when the manager cannot be reached"},
    {"QueryServiceLockStatusW", 0, Mode::kLockedBoot,
     "the boot-time lock check is skipped when the lock cannot be read"},
    {"CloseServiceHandle", 0, Mode::kLockedBoot,
     "closing the manager after the boot-time lock check; its result is not used"},
    {"WireGuardCreateAdapter", 0, Mode::kLockedBoot,
     "at boot a failed adapter creation is tried again a second later"},
    // Each set-up's search for the default interface reads the interface of
    // every default route and skips a route whose reads fail; the start
    // sets up IPv4, then IPv6, with one default route each.
    {NameOf(IpHelperCall::kGetIfEntry2), 1, {}, kSkippedRoute},
    {NameOf(IpHelperCall::kGetIpInterfaceEntry), 1, {}, kSkippedRoute},
    {NameOf(IpHelperCall::kGetIfEntry2), 3, {}, kSkippedRoute},
    {NameOf(IpHelperCall::kGetIpInterfaceEntry), 4, {}, kSkippedRoute},
};

// Calls a task of the service's own may fail without ending the run, named
// by that task: the set-up's calls (the service's sequence, and the
// interface watcher setting up a family) are never named here. What these
// tasks do follows from what the service did before, so an occurrence of
// theirs may not come again when an earlier call failed.
struct ByCaller {
  const char* call;
  const char* caller;
  const char* reason;
};

constexpr const char* kLaterEvaluation =
    "a later MTU evaluation's failure is dropped; the next notification tries again";
constexpr const char* kPitfallCheck =
    "a pitfall check that cannot read what it checks says nothing";

const ByCaller kByCaller[] = {
    {NameOf(IpHelperCall::kGetIpForwardTable2), "MTU monitor", kLaterEvaluation},
    {NameOf(IpHelperCall::kGetIfEntry2), "MTU monitor", kLaterEvaluation},
    {NameOf(IpHelperCall::kGetIpInterfaceEntry), "MTU monitor", kLaterEvaluation},
    {NameOf(IpHelperCall::kSetIpInterfaceEntry), "MTU monitor", kLaterEvaluation},
    {NameOf(IpHelperCall::kGetIpForwardTable2), "pitfall check", kPitfallCheck},
    {NameOf(IpHelperCall::kGetIfEntry2), "pitfall check", kPitfallCheck},
    {NameOf(IpHelperCall::kGetIpInterfaceEntry), "pitfall check", kPitfallCheck},
    {"NtQuerySystemInformation", "pitfall check", kPitfallCheck},
    {"GetFileVersionInfoSizeW", "pitfall check", kPitfallCheck},
    {"GetFileVersionInfoW", "pitfall check", kPitfallCheck},
    {"VerQueryValueW", "pitfall check", kPitfallCheck},
    {"OpenSCManagerW", "pitfall check", kPitfallCheck},
    {"OpenServiceW", "pitfall check", kPitfallCheck},
    {"QueryServiceConfigW", "pitfall check", kPitfallCheck},
    // Asked only after a set-up that an interface addition started after
    // Configure (the tunnel's IP interface added again).
    {"WireGuardGetAdapterState", "interface watcher",
     "a failed adapter state query after a set-up only skips the re-initialisation"},
};

const ByCaller* byCaller(const std::string& name, const std::string& caller) {
  for (const ByCaller& b : kByCaller) {
    if (name == b.call && caller == b.caller) return &b;
  }
  return nullptr;
}

// Calls whose failure ends the process at once, by design: a library or
// one of its functions that cannot be had. They are not failed here, in the
// test's own process; tunnel-sim's every-fault run fails them, each in a
// process of its own.
const char* const kEndsTheProcess[] = {"LoadLibraryExW", "GetProcAddress"};

// What a call that fails in the stop sequence may leave behind, and why.
struct LeftByTheStop {
  const char* call;
  const char* left;  // the end of a left-behind entry, such as "DNS setting"
  const char* reason;
};

const LeftByTheStop kLeftByTheStop[] = {
    {NameOf(IpHelperCall::kConvertInterfaceLuidToGuid), "DNS setting",
     "clearing DNS in the stop fails; the settings stay in the interface's registry key, which "
     "outlives the adapter, and the stop does not try again"},
    {NameOf(IpHelperCall::kSetInterfaceDnsSettings), "DNS setting",
     "clearing DNS in the stop fails; the settings stay in the interface's registry key, which "
     "outlives the adapter, and the stop does not try again"},
};

bool leftByTheStop(const std::string& name, const std::string& entry) {
  return std::any_of(
      std::begin(kLeftByTheStop), std::end(kLeftByTheStop),
      [&](const LeftByTheStop& l) { return name == l.call && entry.ends_with(l.left); });
}

const PassOver* passedOver(const CallFaults::Call& call, Mode mode) {
  if (call.caller != CallFaults::kService) return nullptr;
  for (const PassOver& p : kPassOver) {
    if (call.name == p.call && (p.occurrence == 0 || call.caller_occurrence == p.occurrence) &&
        (!p.mode || *p.mode == mode)) {
      return &p;
    }
  }
  return nullptr;
}

// One run of the service on its own simulated Windows. Kept on the heap:
// if a run hangs despite everything, its task is let go with it.
struct sweptRun {
  platform::sim::ManualClock clock;
  SimulatedWindows win{clock};
  std::mutex log_mutex;
  std::vector<std::string> log;
  std::optional<Status> result;
  bool ended = false;
  bool clock_moved_past_watchdog = false;

  std::vector<std::string> Log() {
    std::lock_guard lock(log_mutex);
    return log;
  }
};

// Runs the service once: stops it once it runs, moves the clock along
// while it sleeps at boot, and moves it past the watchdog's deadline when
// the stop does not end within a few real seconds. Every wait is bounded in
// real time.
// A point of the sweep: the call to fail, named by its caller and its
// occurrence among that caller's calls of the name.
std::string pointName(const CallFaults::Call& call) {
  return call.name + "#" + std::to_string(call.caller_occurrence) + " from " + call.caller;
}

std::unique_ptr<sweptRun> runService(Mode mode, const std::optional<CallFaults::Call>& fail,
                                     uint32_t code) {
  auto run = std::make_unique<sweptRun>();
  sweptRun* r = run.get();
  ProcessLogger::Get().SetPrefix("");
  ProcessLogger::Get().SetOutput([r](std::string_view line) {
    std::lock_guard lock(r->log_mutex);
    r->log.emplace_back(line);
  });
  if (fail) r->win.faults.FailOnceFrom(fail->name, fail->caller, fail->caller_occurrence, code);
  r->win.AllowScripts(true);
  if (mode == Mode::kLockedBoot) {
    r->win.started_at_boot = true;
    r->win.scm.SetLock({true, "NT AUTHORITY\\System", 7});
  }
  r->win.UseNetworkStack();
  // What the static pitfall checks look at, so that each of their calls
  // is made: a VirtIO network driver and the DNS client service.
  r->win.machine.modules.AddModule("\\SystemRoot\\System32\\drivers\\netkvm.sys");
  r->win.machine.versions.SetVersion("\\\\?\\GLOBALROOT\\SystemRoot\\System32\\drivers\\netkvm.sys",
                                     100, 85, 104, 20800);
  constexpr uint32_t kAutoStart = 2;
  r->win.machine.services.AddService("dnscache", "DNS Client", kAutoStart);
  r->win.SettleBeforeReturning();
  r->win.AddConfig(kSweptPath, configText(kScripts));

  auto finished = std::make_shared<Queue<Status>>(1);
  std::thread runner([r, finished] { finished->Send(tunnel::Run(kSweptPath, r->win.System())); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::optional<std::chrono::steady_clock::time_point> stopping_since;
  bool stop_sent = false;
  // The stop is sent once the service accepts it, has logged "Startup
  // complete", has set up every family and its network has settled (every
  // notification delivered and handled), so that every run makes the calls
  // of the clean one; or, without all that, three seconds after it
  // accepted the stop.
  std::optional<std::chrono::steady_clock::time_point> accepts_since;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto status = finished->TryReceive()) {
      r->result = *status;
      r->ended = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto attempts = r->win.scm.Attempts();
    const bool stopping =
        !attempts.empty() && attempts.back().State == platform::kServiceStopPending;
    const bool accepts_stop =
        !attempts.empty() && (attempts.back().Accepts & platform::kAcceptStop) != 0;
    if (accepts_stop && !accepts_since) accepts_since = now;
    if (!stop_sent && accepts_stop) {
      const auto log = r->Log();
      const bool complete =
          std::find(log.begin(), log.end(), "[demo] Startup complete") != log.end();
      const bool set_up = complete && r->win.WaitForFamiliesSetUp(now) &&
                          r->win.SettleNetwork(SimulatedWindows::kSettleRounds);
      if (set_up || now - *accepts_since > 3s) {
        stop_sent = r->win.scm.Control(platform::kControlStop) == 0;
      }
    }
    if (stopping && !stopping_since) stopping_since = now;
    // A retry at boot sleeps on the clock; the start goes on a second
    // later.
    if (!stopping && r->clock.Sleepers() > 0) r->clock.Advance(1s);
    if (stopping_since && !r->clock_moved_past_watchdog && now - *stopping_since > 2s) {
      r->clock_moved_past_watchdog = true;
      r->clock.Advance(kShutdownTimeout + kStackDumpTimeout + 1s);
    }
    std::this_thread::sleep_for(1ms);
  }
  ProcessLogger::Get().SetOutput(nullptr);
  if (r->ended) {
    runner.join();
  } else {
    // The run hangs: the test fails, and the run's objects stay with its
    // task rather than going from under it.
    runner.detach();
    (void)run.release();
    return nullptr;
  }
  return run;
}

// The position in the run's call list where the stop sequence began, or
// the end of the list when it never began. The plumbing sends the report of
// stop pending on its own task while the stop goes on, so the first call of
// a clean stop (PreDown reading the script switch, the third read of a run)
// may come before that report.
size_t stopBegan(const sweptRun& run) {
  const auto calls = run.win.faults.Calls();
  const auto attempts = run.win.scm.Attempts();
  size_t report = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "RegQueryValueExW(DangerousScriptExecution)#3") return i;
    if (calls[i].rfind("SetServiceStatus#", 0) != 0) continue;
    if (report < attempts.size() && attempts[report].State == platform::kServiceStopPending) {
      return i;
    }
    ++report;
  }
  return calls.size();
}

struct pointResult {
  bool ok = true;
  std::vector<std::string> problems;
  // Why the failure was passed over; empty when it was not.
  std::string passed_over;
};

pointResult checkPoint(Mode mode, const CallFaults::Call& point, uint32_t code) {
  pointResult out;
  auto check = [&](bool condition, const std::string& what) {
    if (!condition) {
      out.ok = false;
      out.problems.push_back(what);
    }
  };
  const std::string& name = point.name;
  const std::string& caller = point.caller;
  const int occurrence = point.caller_occurrence;
  if (std::find(std::begin(kEndsTheProcess), std::end(kEndsTheProcess), name) !=
      std::end(kEndsTheProcess)) {
    out.passed_over = "ends the process by design (failed by tunnel-sim's every-fault run)";
    return out;
  }
  std::unique_ptr<sweptRun> run = runService(mode, point, code);
  if (!run) {
    check(false, "the run did not end within 20 s of real time");
    return out;
  }
  const bool fired = run->win.faults.Fired() == 1;
  check(fired || byCaller(name, caller) != nullptr, "the fault never fired");
  const std::vector<std::string> log = run->Log();
  const auto attempts = run->win.scm.Attempts();
  const std::string text = WindowsErrorText(code);

  // The dispatcher or the control handler failing: the service never ran,
  // and Run says why.
  if (name == "StartServiceCtrlDispatcherW" || name == "RegisterServiceCtrlHandlerExW") {
    check(run->result && !run->result->ok() &&
              FindWindowsCode(run->result->error()) == std::optional<uint32_t>(code),
          "Run returns the call's error");
    check(attempts.empty(), "nothing reported");
    return out;
  }

  check(run->result && run->result->ok(), "Run returns without error");
  check(!run->win.exit.Code().has_value(), "watchdog quiet");
  check(!attempts.empty() && attempts.back().State == platform::kServiceStopped,
        "stopped reported last");
  check(!log.empty() && (log.back() == "[demo] Shutting down" || log.back() == "Shutting down"),
        "ends with Shutting down");
  // A script command whose wait failed may still be ending on its own.
  const auto grace = std::chrono::steady_clock::now() + 2s;
  while (run->win.processes.RunningProcesses() > 0 && std::chrono::steady_clock::now() < grace) {
    std::this_thread::sleep_for(1ms);
  }
  std::vector<std::string> left = run->win.OutlivesProcess();
  size_t fired_at = 0;
  const auto calls = run->win.faults.Records();
  while (fired_at < calls.size() &&
         (calls[fired_at].name != name || calls[fired_at].caller != caller ||
          calls[fired_at].caller_occurrence != occurrence)) {
    ++fired_at;
  }
  const bool in_stop = fired && fired_at > stopBegan(*run);
  if (in_stop) {
    std::erase_if(left, [&](const std::string& entry) { return leftByTheStop(name, entry); });
  }
  std::string left_text;
  for (const auto& l : left) left_text += l + "; ";
  check(left.empty(), "left behind: " + left_text);
  if (attempts.empty()) return out;

  const platform::ServiceStatus& last = attempts.back();
  std::vector<std::string> error_lines;
  for (const std::string& line : log) {
    if (line.find(text) != std::string::npos) error_lines.push_back(line);
  }
  // The size query of the token's privileges fails by design; without a
  // size the step fails with a message of its own and no Windows code.
  if (name == "GetTokenInformation(TokenPrivileges)" && occurrence == 1) {
    check(last.Win32ExitCode == platform::kErrorServiceSpecificError &&
              last.ServiceSpecificExitCode == 14,
          "service-specific 14");
    check(std::count(log.begin(), log.end(),
                     "[demo] Unable to drop privileges: GetTokenInformation failed to provide a "
                     "buffer size") == 1,
          "logged once");
    return out;
  }

  // A GUID that cannot be made is reported as an HRESULT, not as a Windows
  // error: the firewall step ends the run with its own code.
  if (name == NameOf(WfpCall::kCreateGuid)) {
    check(last.Win32ExitCode == platform::kErrorServiceSpecificError &&
              last.ServiceSpecificExitCode == static_cast<uint32_t>(services::Error::kFirewall),
          "service-specific firewall error");
    char hresult[64];
    std::snprintf(hresult, sizeof hresult, "CoCreateGuid failed: HRESULT 0x%x", code);
    check(std::count(log.begin(), log.end(),
                     "[demo] " + step(services::Error::kFirewall) + hresult) == 1,
          "logged once behind the firewall step");
    return out;
  }

  if (last.Win32ExitCode == code) {
    // The failure ended the run: logged once, behind its step's message.
    check(!in_stop, "a failure in the stop sequence changed the exit code");
    check(error_lines.size() == 1, "error logged " + std::to_string(error_lines.size()) + " times");
    const auto prefixes = stepPrefixes().find(name);
    check(prefixes != stepPrefixes().end(), "this call's failure should not end the run");
    if (prefixes != stepPrefixes().end() && error_lines.size() == 1) {
      const std::string& line = error_lines[0];
      check(std::any_of(prefixes->second.begin(), prefixes->second.end(),
                        [&](const std::string& p) {
                          return line.rfind("[demo] " + p, 0) == 0 || line.rfind(p, 0) == 0;
                        }),
            "logged as \"" + line + "\"");
    }
    return out;
  }

  // Passed over: allowed only where written down.
  check(last.Win32ExitCode == 0 && last.ServiceSpecificExitCode == 0,
        "exit code " + std::to_string(last.Win32ExitCode) + ", service-specific " +
            std::to_string(last.ServiceSpecificExitCode));
  const ByCaller* background = byCaller(name, caller);
  const PassOver* written = passedOver(point, mode);
  out.passed_over = !fired                  ? "the fault never fired (" + caller + ")"
                    : in_stop               ? "failed in the stop sequence"
                    : written != nullptr    ? std::string(written->reason)
                    : background != nullptr ? std::string(background->reason)
                                            : "";
  check(!out.passed_over.empty(), "the failure was passed over, and may not be");
  if (out.passed_over.empty()) out.passed_over = "not allowed";

  return out;
}

void sweep(Mode mode) {
  std::unique_ptr<sweptRun> clean = runService(mode, std::nullopt, 0);
  ASSERT_TRUE(clean != nullptr);
  ASSERT_TRUE(clean->result && clean->result->ok());
  ASSERT_FALSE(clean->win.scm.Attempts().empty());
  EXPECT_EQ(clean->win.scm.Attempts().back().Win32ExitCode, 0u);
  EXPECT_TRUE(clean->win.OutlivesProcess().empty());
  const std::vector<CallFaults::Call> points = clean->win.faults.Records();
  ASSERT_GT(points.size(), 40u);

  int passed = 0, passed_over = 0;
  std::map<std::string, int> by_reason;
  uint32_t code = kFirstCode;
  for (const CallFaults::Call& point : points) {
    SCOPED_TRACE(std::string(modeName(mode)) + " " + pointName(point));
    const pointResult result = checkPoint(mode, point, code++);
    for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
    if (result.ok) ++passed;
    if (!result.passed_over.empty()) {
      ++passed_over;
      ++by_reason[result.passed_over];
    }
  }
  std::printf("fault sweep (%s): %d/%zu, %d of them passed over%s\n", modeName(mode), passed,
              points.size(), passed_over, by_reason.empty() ? "" : ":");
  for (const auto& [reason, n] : by_reason) std::printf("  %d: %s\n", n, reason.c_str());
  ::testing::Test::RecordProperty(std::string("fault_sweep_") + modeName(mode),
                                  std::to_string(passed) + "/" + std::to_string(points.size()));
}

TEST(FaultSweep, OrdinaryStartWithAnEncryptedConfigurationAndScripts) { sweep(Mode::kOrdinary); }

TEST(FaultSweep, StartAtBootWhileTheManagerIsLocked) { sweep(Mode::kLockedBoot); }

}  // namespace
}  // namespace orvel::tunnel
