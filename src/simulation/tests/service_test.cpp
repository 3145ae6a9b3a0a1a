/*
 * Runs the tunnel service against a simulated Windows and checks what an administrator would see:
 * log lines, reported service states and exit codes. A test arranges faults, scripts or
 * replacement factories on `win_` first, because the service picks them up as it starts. It then
 * starts the service, waits for a reported state, sends controls through the service manager, and
 * calls finish() before judging the complete log and final status. The service's timeouts run on
 * `clock_`, which moves when it is advanced, so tests wait until a thread sleeps on it before
 * moving it. Real-time limits merely keep a broken run from blocking.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "simulation/tests/hooked_ip_helper.h"
#include "simulation/tests/service_test_support.h"
#include "tunnel/pitfalls.h"
#include "tunnel/service_system.h"
#include "tunnel/shutdown_watchdog.h"
#include "tunnel/tunnel_service.h"

namespace orvel::tunnel {
namespace {

using platform::kServiceRunning;
using platform::kServiceStartPending;
using platform::kServiceStopped;
using platform::kServiceStopPending;

// The name comes from the file part of the path and is checked before the dispatcher is called,
// hence no dispatched name.
TEST_F(ServiceTest, InvalidTunnelNameRegistersNothing) {
  const Status status = tunnel::Run("C:\\Program Files\\Orvel\\bad name!.conf", win_.System());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "Tunnel name is not valid");
  EXPECT_FALSE(win_.scm.DispatchedName().has_value());
}

TEST_F(ServiceTest, DispatcherFailureIsReturned) {
  win_.scm.SetStartedByManager(false);
  const Status status = tunnel::Run(kPath, win_.System());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(FindWindowsCode(status.error()), 1063u);
}

// Without a control handler the service cannot report anything and never
// starts; Run says why instead of returning as if it had run.
TEST_F(ServiceTest, HandlerRegistrationFailureIsReturned) {
  win_.faults.FailOnce("RegisterServiceCtrlHandlerExW", 1, 1063);
  win_.AddConfig(kPath, configText());
  const Status status = tunnel::Run(kPath, win_.System());
  ASSERT_FALSE(status.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test; the text after
  // the prefix belongs to the wrapped Windows error.
  EXPECT_EQ(status.error().Message().rfind("unable to register the service control handler: ", 0),
            0u);
  EXPECT_EQ(FindWindowsCode(status.error()), 1063u);
  EXPECT_TRUE(win_.scm.Reports().empty());
}

TEST_F(ServiceTest, CleanRunComesUpReportsRunningAndTearsEverythingDown) {
  start();
  ASSERT_TRUE(waitFor(kServiceRunning));
  EXPECT_EQ(win_.scm.DispatchedName(), "WireGuardTunnel$demo");
  EXPECT_EQ(win_.driver.OpenAdapters().size(), 1u);
  EXPECT_GT(win_.wfp.Filters().size(), 0u);
  EXPECT_EQ(win_.scm.Control(platform::kControlStop), 0u);
  ASSERT_TRUE(finish().ok());

  // The whole log is compared, so an added, missing or reordered line fails here. The lines in
  // angle brackets mark calls on the scripted watcher that takes the place of the real one.
  const std::vector<std::string> expected = {
      "[demo] Starting WireGuard/1.0.1 (Windows 10.0.19045; amd64)",
      "[demo] Watching network interfaces",
      "[demo] Resolving DNS names",
      "[demo] Creating network adapter",
      "[demo] Using WireGuardNT/1.10",
      "[demo] Logging enabled",  // the driver's own lines from here
      "[demo] Enabling firewall rules",
      "[demo] Dropping privileges",
      "[demo] Setting interface configuration",
      "[demo] Configuration set with 1 peer(s)",
      "[demo] Interface up",
      "<watcher configure>",
      "[demo] Startup complete",
      "<watcher destroy>",
      "[demo] Shutting down",
  };
  EXPECT_EQ(lines(), expected);
  using S = std::pair<uint32_t, uint32_t>;
  // Each pair is the state and the mask of accepted controls. 5 is stop (1) plus shutdown (4), so
  // the second start-pending report differs from the first only in that the service can now be
  // stopped while it is still starting.
  EXPECT_EQ(states(), (std::vector<S>{{kServiceStartPending, 0},
                                      {kServiceStartPending, 5},
                                      {kServiceRunning, 5},
                                      {kServiceStopPending, 0},
                                      {kServiceStopped, 0}}));
  EXPECT_EQ(finalStatus().Win32ExitCode, 0u);
  EXPECT_EQ(finalStatus().ServiceType, platform::kServiceWin32OwnProcess);
  EXPECT_TRUE(win_.LeftBehind().empty());
  // Only the driver-loading privilege is left (a removed one leaves the
  // token's list).
  const auto left = win_.token.Privileges();
  // Fatal on purpose: the next line indexes the list.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].luid, win_.token.LuidOf("SeLoadDriverPrivilege"));
  EXPECT_FALSE(win_.exit.Code().has_value());
}

// One way for loading to fail. `text` is used only when `file_present` is set, and `specific_exit`
// carries a reason only when `win32_exit` is 1066, the Windows code that points to the
// service-specific one.
struct LoadFailureCase {
  const char* name;
  bool file_present;
  const char* text;
  uint32_t win32_exit;
  uint32_t specific_exit;
};

class LoadFailure : public ServiceTest, public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(LoadFailure, StopsWithTheLoadersCodeOrServiceSpecificTwo) {
  const LoadFailureCase& c = GetParam();
  if (c.file_present) {
    start(c.text);
  } else {
    // Launches without giving a configuration text, so the load meets a path with no file behind
    // it.
    launch();
  }
  // A configuration that cannot be loaded does not make the run itself fail: finish() succeeds,
  // and the cause shows in the final status and the log.
  ASSERT_TRUE(finish().ok());
  EXPECT_EQ(finalStatus().State, kServiceStopped);
  EXPECT_EQ(finalStatus().Win32ExitCode, c.win32_exit);
  EXPECT_EQ(finalStatus().ServiceSpecificExitCode, c.specific_exit);
  EXPECT_EQ(countStartingWith("Unable to load configuration from path: "), 1);
  EXPECT_TRUE(logged("Shutting down"));
  EXPECT_TRUE(win_.LeftBehind().empty());
}

// The missing file has a Windows code, 2 (file not found), which becomes the exit code as it is,
// with 0 as the specific code. The bad text has none, so the service exits with 1066 and puts its
// own code 2 in the specific field.
INSTANTIATE_TEST_SUITE_P(Cases, LoadFailure,
                         ::testing::Values(LoadFailureCase{"missing_file", false, "", 2, 0},
                                           LoadFailureCase{"bad_text", true,
                                                           "[Interface]\nPrivateKey = nonsense\n",
                                                           1066, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, FailingPreUpStopsWithTheCommandFailureCode) {
  win_.AllowScripts(true);
  // The first command prints before it fails, which shows that output is logged even from a
  // failing script. PostDown is there to prove that a start broken off in PreUp does not run it.
  start(configText("PreUp = echo before; exit 3\nPostDown = echo never"));
  ASSERT_TRUE(finish().ok());
  EXPECT_TRUE(logged("[demo] cmd> before"));
  EXPECT_TRUE(logged("[demo] Command error exit status: 3"));
  EXPECT_EQ(countStartingWith("[demo] An error occurred while running a configuration script "
                              "command: "),
            1);
  EXPECT_FALSE(logged("[demo] cmd> never"));
  // The script's own status, 3, appears in the log only; the service exits with one code for
  // failed commands.
  EXPECT_EQ(finalStatus().Win32ExitCode, kErrorGenericCommandFailed);
  // position() gives -1 for a line that was not logged: the start ended before the firewall step.
  EXPECT_EQ(position("[demo] Enabling firewall rules"), -1);
  EXPECT_TRUE(win_.LeftBehind().empty());
}

TEST_F(ServiceTest, AdapterCreationIsTriedOnceOutsideBoot) {
  win_.faults.FailEvery("WireGuardCreateAdapter", 5);
  start();
  ASSERT_TRUE(finish().ok());
  // Failed calls are counted too, so 1 means a single attempt and no retry.
  EXPECT_EQ(win_.faults.Count("WireGuardCreateAdapter"), 1);
  EXPECT_EQ(countStartingWith("[demo] Retrying adapter creation"), 0);
  EXPECT_EQ(countStartingWith("[demo] Unable to create network adapter: Error creating adapter: "),
            1);
  // The injected code 5 survives the wrapping of the error message and becomes the exit code.
  EXPECT_EQ(finalStatus().Win32ExitCode, 5u);
}

TEST_F(ServiceTest, AdapterCreationIsTriedFifteenTimesAtBootOneSecondApart) {
  win_.started_at_boot = true;
  win_.faults.FailEvery("WireGuardCreateAdapter", 5);
  start();
  // Fifteen attempts have fourteen pauses between them. The service must already be sleeping when
  // the clock moves, otherwise its one-second wait would start from the later time and not end.
  // Waiting for the log line then makes sure this retry has begun before the next round looks for
  // a sleeper.
  for (int retry = 0; retry < 14; ++retry) {
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    clock_.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForLines("[demo] Retrying adapter creation", retry + 1));
  }
  ASSERT_TRUE(finish().ok());
  EXPECT_EQ(win_.faults.Count("WireGuardCreateAdapter"), 15);
  // The uptime in the text moves on with each advance of the clock, so T+1h0m1s fits one retry
  // alone. The shorter prefix below counts all fourteen.
  EXPECT_EQ(countStartingWith("[demo] Retrying adapter creation after failure because system just "
                              "booted (T+1h0m1s): "),
            1);
  EXPECT_EQ(countStartingWith("[demo] Retrying adapter creation"), 14);
  EXPECT_EQ(finalStatus().Win32ExitCode, 5u);
}

TEST_F(ServiceTest, AdapterCreatedOnALaterAttemptAtBootComesUp) {
  win_.started_at_boot = true;
  // The next two calls fail with code 5 and the third succeeds, which makes two retry lines and
  // then a normal start.
  win_.faults.FailNext("WireGuardCreateAdapter", 2, 5);
  start();
  for (int retry = 0; retry < 2; ++retry) {
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    clock_.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForLines("[demo] Retrying adapter creation", retry + 1));
  }
  ASSERT_TRUE(waitFor(kServiceRunning));
  EXPECT_EQ(countStartingWith("[demo] Retrying adapter creation"), 2);
  win_.scm.Control(platform::kControlStop);
  ASSERT_TRUE(finish().ok());
  EXPECT_EQ(finalStatus().Win32ExitCode, 0u);
}

// A configuration and whether the firewall should leave other traffic alone under it. The test
// expects both the general block and the DNS block to be the opposite of `do_not_restrict`.
struct FirewallModeCase {
  const char* name;
  std::string config;
  bool do_not_restrict;
};

class FirewallMode : public ServiceTest, public ::testing::WithParamInterface<FirewallModeCase> {};

// Read from the engine's filters while the tunnel is up: a restricting
// firewall blocks all other traffic, and confines DNS to the configured
// server.
TEST_P(FirewallMode, RestrictsOnlyForOneDefaultRoutePeer) {
  start(GetParam().config);
  ASSERT_TRUE(waitFor(kServiceRunning));
  // Filters are recognised by display name. If one is renamed in the firewall code, it reads as
  // not installed here: the restricting case then fails, but the two unrestricted cases would go
  // on passing without checking anything.
  auto installed = [&](std::u16string_view name) {
    const auto filters = win_.wfp.Filters();
    return std::any_of(filters.begin(), filters.end(),
                       [&](const platform::WfpFilter& f) { return f.displayData.name == name; });
  };
  const bool restricted = installed(u"Block all outbound (IPv4)");
  const bool dns_confined = installed(u"Block DNS outbound (IPv4)");
  win_.scm.Control(platform::kControlStop);
  ASSERT_TRUE(finish().ok());
  EXPECT_EQ(restricted, !GetParam().do_not_restrict);
  EXPECT_EQ(dns_confined, !GetParam().do_not_restrict);
}

const char* kTwoDefaultPeers =
    "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\nAllowedIPs = 0.0.0.0/0\n"
    "[Peer]\nPublicKey = AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=\nAllowedIPs = 0.0.0.0/0\n";

// `table_off` keeps the same peers as the first case and changes just the Table setting, so it
// shows that this setting alone lifts the restriction.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirewallMode,
    ::testing::Values(FirewallModeCase{"one_default_peer", configText(), false},
                      FirewallModeCase{"two_default_peers", configText("", kTwoDefaultPeers), true},
                      FirewallModeCase{"table_off", configText("Table = off"), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, InterrogateIsAnsweredWithTheStatusThatCameWithIt) {
  start();
  ASSERT_TRUE(waitFor(kServiceRunning));
  // The number of reports so far is also the index of the next one, which has to be the answer to
  // the interrogation. It must be taken before the control is sent.
  const size_t before = win_.scm.Reports().size();
  EXPECT_EQ(win_.scm.Control(platform::kControlInterrogate), 0u);
  // An unknown control is accepted with 0 and logged, not refused, and the service keeps running.
  EXPECT_EQ(win_.scm.Control(12345), 0u);
  win_.scm.Control(platform::kControlStop);
  ASSERT_TRUE(finish().ok());
  const auto reports = win_.scm.Reports();
  ASSERT_GT(reports.size(), before);
  // The answer repeats the report before it field for field. Reports are read after finish()
  // because controls are handled on the service's thread, not inside Control().
  EXPECT_EQ(reports[before], reports[before - 1]);
  EXPECT_TRUE(logged("[demo] Unexpected service control request #12345"));
}

TEST_F(ServiceTest, ASecondStopRequestIsNeverRead) {
  // Execute is called directly, without the service manager, so the test holds both ends of the
  // queues. With capacity 0 nothing is stored: a request gets through only if the service is there
  // to receive it, which is what the test measures.
  Queue<services::ChangeRequest> requests(0);
  Queue<platform::ServiceStatus> changes(0);
  win_.AddConfig(kPath, configText());
  tunnelService service(kPath, win_.System());
  // Room for one value lets the service thread hand over its exit code and end without waiting for
  // the test to read it.
  Queue<services::ExitCode> done(1);
  std::thread execute([&] { done.Send(service.Execute({}, requests, changes)); });
  // Every receive is bounded in real time; on a timeout the queues are
  // closed so the service thread ends and the failure shows.
  auto within = [&](auto& queue) {
    ReceiveCase c(queue);
    if (Select({&c}, platform::SystemClock(), std::chrono::seconds(20)) == kSelectTimedOut) {
      requests.Close();
      changes.Close();
    }
    return c.value;
  };
  // Takes the start-up reports one by one. Since `changes` stores nothing, the service could not
  // get on to running if they were left unread.
  for (;;) {
    std::optional<platform::ServiceStatus> status = within(changes);
    if (!status.has_value()) break;
    if (status->State == kServiceRunning) break;
  }
  services::ChangeRequest stop;
  stop.Cmd = platform::kControlStop;
  EXPECT_TRUE(requests.Send(stop));
  // Only the stop-pending report remains; the loop no longer reads requests.
  const std::optional<platform::ServiceStatus> pending = within(changes);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->State, kServiceStopPending);
  // TrySend gives up at once when nobody receives, where Send would wait. The stop-pending report
  // was just taken, so the service is already past its request loop.
  EXPECT_FALSE(requests.TrySend(stop));
  const std::optional<services::ExitCode> code = within(done);
  execute.join();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->code, 0u);
}

TEST_F(ServiceTest, WatcherErrorAfterStartupSkipsTheDownScriptsAndExitsWithItsCode) {
  win_.AllowScripts(true);
  scriptedWatcher* watcher = nullptr;
  // Keeps the original factory before replacing it; calling the member from inside the lambda
  // would make the lambda call itself.
  auto real = win_.System().WatchInterface;
  win_.System().WatchInterface = [&]() {
    auto made = real();
    // The fixture's factory makes a scriptedWatcher, which the cast relies on. The pointer does
    // not own it: the service does, so it may be used once the service is running and until the
    // teardown.
    watcher = static_cast<scriptedWatcher*>(made->get());
    return made;
  };
  start(configText("PreDown = echo pre\nPostDown = echo post"));
  ASSERT_TRUE(waitFor(kServiceRunning));
  // Windows code 87 is wrapped with %w, so it gives both the end of the logged message and the
  // exit code checked below.
  watcher->Errors().Send(interfaceWatcherError{
      services::Error::kSetNetConfig, Errorf("unable to set routes: %w", Error::FromWindows(87))});
  ASSERT_TRUE(finish().ok());
  EXPECT_TRUE(logged("[demo] Unable to configure adapter network settings: unable to set routes: " +
                     WindowsErrorText(87)));
  EXPECT_FALSE(logged("[demo] cmd> pre"));
  EXPECT_FALSE(logged("[demo] cmd> post"));
  EXPECT_TRUE(logged("<watcher destroy>"));
  EXPECT_EQ(finalStatus().Win32ExitCode, 87u);
  EXPECT_TRUE(win_.LeftBehind().empty());
}

TEST_F(ServiceTest, CleanStopRunsPreDownBeforeTeardownAndPostDownAfter) {
  win_.AllowScripts(true);
  start(configText("PreDown = echo pre\nPostDown = echo post"));
  ASSERT_TRUE(waitFor(kServiceRunning));
  // Shutdown in place of stop: it runs the same orderly teardown, down scripts included.
  win_.scm.Control(platform::kControlShutdown);
  ASSERT_TRUE(finish().ok());
  const int pre = position("[demo] cmd> pre");
  const int destroy = position("<watcher destroy>");
  const int post = position("[demo] cmd> post");
  // Needed for the comparisons after it: a missing line has position -1, which would count as
  // earlier than everything. With `pre` at 0 or more, the rising chain proves that all four lines
  // are there.
  ASSERT_GE(pre, 0);
  EXPECT_LT(pre, destroy);
  EXPECT_LT(destroy, post);
  EXPECT_LT(post, position("[demo] Shutting down"));
}

// The tunnel starts when other accounts may read its configuration, but
// says so once, right after loading it; the accounts that control the
// service are no others.
TEST_F(ServiceTest, WarnsWhenOthersMayReadTheConfiguration) {
  // Only two entries should be named. SY and BA (system and administrators) have full access but
  // control the service anyway. BU may read and execute (0x1200a9), and the single user may read
  // (FR). The CO entry is inherit-only (IO), so it does not apply to the file itself, and WD gets
  // just the right to synchronize (0x100000), which does not include reading.
  win_.config_sddl =
      "O:BAD:AI(A;;FA;;;SY)(A;;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;;FR;;;S-1-5-21-1-2-3-1001)"
      "(A;OICIIO;GA;;;CO)(A;;0x100000;;;WD)";
  start();
  ASSERT_TRUE(waitFor(kServiceRunning));
  win_.scm.Control(platform::kControlStop);
  ASSERT_TRUE(finish().ok());
  const std::string warning =
      "[demo] Warning: the configuration file can be read by other accounts: BU, "
      "S-1-5-21-1-2-3-1001";
  EXPECT_EQ(countStartingWith("[demo] Warning: the configuration file"), 1);
  ASSERT_TRUE(logged(warning));
  EXPECT_LT(position(warning),
            position("[demo] Starting WireGuard/1.0.1 (Windows 10.0.19045; amd64)"));
  EXPECT_EQ(finalStatus().Win32ExitCode, 0u);
}

TEST_F(ServiceTest, FailingPreDownSkipsPostDown) {
  win_.AllowScripts(true);
  start(configText("PreDown = exit 4\nPostDown = echo post"));
  ASSERT_TRUE(waitFor(kServiceRunning));
  win_.scm.Control(platform::kControlStop);
  // Unlike a failing PreUp, a failing PreDown does not change the outcome: the teardown is
  // completed and the exit code stays 0.
  ASSERT_TRUE(finish().ok());
  EXPECT_TRUE(logged("[demo] Command error exit status: 4"));
  EXPECT_FALSE(logged("[demo] cmd> post"));
  EXPECT_TRUE(logged("[demo] Shutting down"));
  EXPECT_EQ(finalStatus().Win32ExitCode, 0u);
}

TEST_F(ServiceTest, LockedManagerAtBootReportsRunningEarly) {
  win_.started_at_boot = true;
  // The owner and the 7 seconds come back in the log line checked below.
  win_.scm.SetLock({true, "NT AUTHORITY\\System", 7});
  win_.families = {};  // the service stays starting until stopped
  start();
  ASSERT_TRUE(waitFor(kServiceRunning));
  EXPECT_TRUE(logged("[demo] Starting at boot WireGuard/1.0.1 (Windows 10.0.19045; amd64)"));
  EXPECT_TRUE(
      logged("[demo] SCM locked for 7s by NT AUTHORITY\\System, marking service as started"));
  // Refused (1052) until the start sequence accepts stop.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The early running report accepts no controls yet, so seeing that state is not enough to stop
  // the service; the request is repeated until it is taken.
  while (win_.scm.Control(platform::kControlStop) != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "stop was never accepted";
    std::this_thread::yield();
  }
  ASSERT_TRUE(finish().ok());
  using S = std::pair<uint32_t, uint32_t>;
  const auto all = states();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0], (S{kServiceStartPending, 0}));
  // Running is reported with no accepted controls because of the lock, and again with 5 once the
  // start sequence can be stopped. Under a locked manager, running therefore does not mean that
  // startup is complete, as the missing log line confirms.
  EXPECT_EQ(all[1], (S{kServiceRunning, 0}));
  EXPECT_EQ(all[2], (S{kServiceRunning, 5}));
  EXPECT_FALSE(logged("[demo] Startup complete"));
  EXPECT_EQ(win_.scm.OpenHandles(), 0);
}

TEST_F(ServiceTest, InterfaceThatNeverAppearsEndsTheTunnelAfterAMinute) {
  win_.families = {};
  start();
  // The waiter is the service waiting for the adapter's IP interface, which cannot appear while
  // `families` is empty.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  clock_.Advance(std::chrono::seconds(60));
  ASSERT_TRUE(finish().ok());
  EXPECT_TRUE(
      logged("[demo] Unable to create network adapter: TCP/IP interface for adapter did "
             "not appear after one minute"));
  // A timeout has no Windows code of its own, so the reason is the service-specific code 3,
  // announced by 1066.
  EXPECT_EQ(finalStatus().Win32ExitCode, 1066u);
  EXPECT_EQ(finalStatus().ServiceSpecificExitCode, 3u);
  EXPECT_TRUE(win_.LeftBehind().empty());
}

// A watcher whose teardown hangs until the test lets it go.
class hangingWatcher final : public interfaceWatcher {
 public:
  Queue<interfaceWatcherError>& Errors() override { return errors_; }
  Queue<uint16_t>& Started() override { return started_; }
  // Reports family 2 (AF_INET) as started straight away, without configuring anything, so that the
  // service gets to running and the test can reach the teardown.
  void Configure(driver::Adapter&, const conf::Config&, uint64_t) override { started_.Send(2); }
  void Destroy(std::optional<std::chrono::nanoseconds> = std::nullopt) override {
    (void)release.Receive();
  }
  // Holds one value, so the test can let the watcher go whether or not Destroy is already waiting.
  Queue<bool> release{1};

 private:
  Queue<interfaceWatcherError> errors_{2};
  Queue<uint16_t> started_{4};
};

TEST_F(ServiceTest, HungShutdownLogsEveryStackLineThenExits777) {
  hangingWatcher* watcher = nullptr;
  win_.System().WatchInterface = [&]() -> Result<std::unique_ptr<interfaceWatcher>> {
    auto made = std::make_unique<hangingWatcher>();
    // Taken before ownership moves to the service. It stays usable in the test because the service
    // cannot finish with the watcher until `release` is sent.
    watcher = made.get();
    return std::unique_ptr<interfaceWatcher>(std::move(made));
  };
  start();
  ASSERT_TRUE(waitFor(kServiceRunning));
  win_.scm.Control(platform::kControlStop);
  ASSERT_TRUE(waitFor(kServiceStopPending));
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  // Stops one second short of the 30-second limit to show that the watchdog does not fire early;
  // the second advance lands on the limit exactly.
  clock_.Advance(std::chrono::seconds(29));
  EXPECT_FALSE(win_.exit.Code().has_value());
  clock_.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(win_.exit.WaitForExit(std::chrono::seconds(20)));
  EXPECT_EQ(win_.exit.Code(), 777u);
  const int failed = position(
      "[demo] Failed to shutdown after 30 seconds. Probably dead locked. Printing stack and "
      "killing.");
  ASSERT_GE(failed, 0);
  // The dump is split into one log line per stack line, directly after the message, with the tab
  // of the frame line kept.
  EXPECT_EQ(position("[demo] thread 1 (tunnel):"), failed + 1);
  EXPECT_EQ(position("[demo] \t#0 tunnel+0x10"), failed + 2);
  EXPECT_EQ(win_.stacks.Calls(), 1);  // collected once
  EXPECT_FALSE(logged("[demo] Shutting down"));
  // The simulated exit records its code and lets the process live on, so the service thread is
  // still inside Destroy and must be released before finish() can return.
  watcher->release.Send(true);
  ASSERT_TRUE(finish().ok());
}

TEST_F(ServiceTest, AHangingStackDumpDoesNotKeepTheWatchdogFromExiting777) {
  hangingWatcher* watcher = nullptr;
  win_.System().WatchInterface = [&]() -> Result<std::unique_ptr<interfaceWatcher>> {
    auto made = std::make_unique<hangingWatcher>();
    watcher = made.get();
    return std::unique_ptr<interfaceWatcher>(std::move(made));
  };
  win_.stacks.Hang();
  start();
  ASSERT_TRUE(waitFor(kServiceRunning));
  win_.scm.Control(platform::kControlStop);
  ASSERT_TRUE(waitFor(kServiceStopPending));
  clock_.WaitForWaiters(1);
  clock_.Advance(kShutdownTimeout);
  ASSERT_TRUE(waitForLines("[demo] Failed to shutdown after 30 seconds.", 1));
  // The dump has begun and hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (win_.stacks.Calls() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(win_.stacks.Calls(), 1);
  // The watchdog now waits a second time, for the dump. Its wait has to be in place before the
  // clock moves, or the advance below would not end it.
  clock_.WaitForWaiters(1);
  EXPECT_FALSE(win_.exit.Code().has_value());
  clock_.Advance(kStackDumpTimeout);
  ASSERT_TRUE(win_.exit.WaitForExit(std::chrono::seconds(20)));
  EXPECT_EQ(win_.exit.Code(), 777u);
  // The dump gave nothing back in time, so the watchdog exits without any stack lines.
  EXPECT_FALSE(logged("[demo] thread 1 (tunnel):"));
  // Both blocked threads have to be let go, the dump and the watcher's teardown, for the run to
  // end.
  win_.stacks.Release();
  watcher->release.Send(true);
  ASSERT_TRUE(finish().ok());
}

// A watcher whose teardown spends `spend` of the clock finishing its
// pitfall checks, and records the deadline it was given for them.
class slowPitfallWatcher final : public interfaceWatcher {
 public:
  slowPitfallWatcher(platform::sim::ManualClock& clock, std::chrono::nanoseconds spend)
      : clock_(clock), spend_(spend) {}
  Queue<interfaceWatcherError>& Errors() override { return errors_; }
  Queue<uint16_t>& Started() override { return started_; }
  void Configure(driver::Adapter&, const conf::Config&, uint64_t) override { started_.Send(2); }
  // Runs on the service's thread. The clock is moved before the deadline is handed over, so a test
  // that has received `given` knows that the time is already spent. TrySend keeps the teardown
  // from blocking here.
  void Destroy(std::optional<std::chrono::nanoseconds> pitfalls_by = std::nullopt) override {
    clock_.Advance(spend_);
    given.TrySend(pitfalls_by);
  }
  Queue<std::optional<std::chrono::nanoseconds>> given{1};

 private:
  platform::sim::ManualClock& clock_;
  std::chrono::nanoseconds spend_;
  Queue<interfaceWatcherError> errors_{2};
  Queue<uint16_t> started_{4};
};

// The stop waits for pitfall checks still running, the watcher's and the
// static ones, until one deadline for all of them: what the watcher spent
// is not given again to the static checks.
TEST_F(ServiceTest, PitfallChecksShareOneFinishDeadline) {
  simulation::HookedIpHelper hooked(win_.stack);
  NetworkEnvironment env = win_.network;
  env.ip_helper = &hooked;
  // Each copy of the environment shares `row_locks`, so a check that is still running keeps the
  // count above this baseline. The end of the test uses that to see when the hung check has let go
  // of its copy.
  const long copies = env.row_locks.use_count();
  auto release = std::make_shared<Queue<bool>>(1);
  // Blocks the check in its first read of the routing table until a value is sent. The queue is
  // shared with the hook, so it lives as long as either needs it.
  hooked.hook = [release](platform::IpHelperCall call, uint64_t, uint16_t) {
    if (call == platform::IpHelperCall::kGetIpForwardTable2) (void)release->Receive();
  };
  win_.System().EvaluateStaticPitfalls = [&] {
    auto checks = std::make_unique<PitfallChecks>(env);
    checks->evaluateDynamicPitfalls(platform::kAfInet, conf::Config{}, 0);  // hangs
    return checks;
  };
  slowPitfallWatcher* watcher = nullptr;
  win_.System().WatchInterface = [&]() -> Result<std::unique_ptr<interfaceWatcher>> {
    auto made = std::make_unique<slowPitfallWatcher>(clock_, std::chrono::seconds(6));
    watcher = made.get();
    return std::unique_ptr<interfaceWatcher>(std::move(made));
  };
  start();
  ASSERT_TRUE(waitFor(kServiceRunning));
  const std::chrono::nanoseconds stop_began = clock_.Monotonic();
  win_.scm.Control(platform::kControlStop);
  const auto given = watcher->given.Receive();
  ASSERT_TRUE(given.has_value() && given->has_value());
  // The deadline is a point in time, not a duration. The clock stands still between reading
  // `stop_began` and the stop, so the values match exactly.
  EXPECT_EQ(**given, stop_began + kPitfallFinishTimeout);
  // The shutdown watchdog and the wait for the hung static check.
  ASSERT_TRUE(clock_.WaitForWaiters(2));
  // The watcher used 6 seconds, so this brings the clock to exactly one full timeout after the
  // stop. Had the static checks been given a fresh timeout, they would still have 6 seconds to go
  // and finish() would not return.
  clock_.Advance(kPitfallFinishTimeout - std::chrono::seconds(6));
  ASSERT_TRUE(finish().ok());
  EXPECT_TRUE(logged("[demo] Shutting down"));
  EXPECT_FALSE(win_.exit.Code().has_value());
  // The check let go ends once its call returns, before `hooked` goes.
  release->Send(true);
  // Waits for the released check to drop its environment, because that copy points to `hooked`, a
  // local that is destroyed when the test returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (env.row_locks.use_count() > copies && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(env.row_locks.use_count(), copies);
}

// An interrogation that arrives while the start sequence still runs is
// answered when the wait loop reads it, with the status of that moment.
TEST_F(ServiceTest, InterrogateDuringALockedBootsStartIsAnsweredWithTheStatusWhenHandled) {
  win_.started_at_boot = true;
  win_.scm.SetLock({true, "NT AUTHORITY\\System", 7});
  Queue<bool> resume(1);
  auto watch = win_.System().WatchInterface;
  // Holds the start sequence inside the factory, so that the interrogation is sent before the
  // service reads any requests. The original factory is captured by value for use after the member
  // has been replaced.
  win_.System().WatchInterface = [&, watch] {
    (void)resume.Receive();
    return watch();
  };
  win_.families = {};
  start();
  ASSERT_TRUE(waitFor(kServiceRunning));  // the locked boot's early report
  // 0 means the control was accepted for delivery; the answer comes later, once `resume` lets the
  // start go on.
  ASSERT_EQ(win_.scm.Control(platform::kControlInterrogate), 0u);
  resume.Send(true);
  while (win_.scm.Control(platform::kControlStop) != 0) std::this_thread::yield();
  ASSERT_TRUE(finish().ok());
  using S = std::pair<uint32_t, uint32_t>;
  const auto all = states();
  // The first four reports are start pending, the early running, running with stop accepted, and
  // the answer. When the interrogation was sent the status was running with 0; repeating that
  // would have withdrawn the stop and shutdown accepted since, so the answer has to equal the
  // third report.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[1], (S{kServiceRunning, 0}));
  EXPECT_EQ(all[2], (S{kServiceRunning, 5}));
  // The answer keeps stop and shutdown accepted.
  EXPECT_EQ(all[3], (S{kServiceRunning, 5}));
}

}  // namespace
}  // namespace orvel::tunnel
