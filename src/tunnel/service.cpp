#include "tunnel/service.h"

#include <optional>
#include <thread>

#include "base/logger.h"
#include "conf/driver_image.h"
#include "conf/storage.h"
#include "conf/tunnel_name.h"
#include "elevate/privileges.h"
#include "services/start_banner.h"
#include "tunnel/configuration_readers.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/firewall/firewall.h"
#include "tunnel/firewall/mode.h"
#include "tunnel/pitfalls.h"
#include "tunnel/shutdown_watchdog.h"
#include "tunnel/tunnel_service.h"

namespace orvel::tunnel {
namespace {

constexpr int kAdapterCreationAttempts = 15;
constexpr uint32_t kAcceptStopShutdown = platform::kAcceptStop | platform::kAcceptShutdown;

// One run of Execute: the lifecycle variables and the steps that use them.
class tunnelRun {
 public:
  tunnelRun(const tunnelService& service, ServiceSystem& system,
            Queue<services::ChangeRequest>& requests, Queue<platform::ServiceStatus>& changes)
      : service_(service), system_(system), requests_(requests), changes_(changes) {}

  services::ExitCode Run() {
    if (start()) waitLoop();
    return stop();
  }

 private:
  void report(uint32_t state, uint32_t accepts) {
    accepts_ = accepts;
    (void)changes_.Send(current(state));
  }

  platform::ServiceStatus current(uint32_t state) const {
    platform::ServiceStatus status;
    status.State = state;
    status.Accepts = accepts_;
    return status;
  }

  bool fail(services::Error code, Error error) {
    serviceError_ = code;
    err_ = std::move(error);
    return false;
  }

  // The registering client writes the configuration file; the tunnel still
  // starts when others may read it, but says so. A descriptor that cannot
  // be read is left unremarked.
  void warnAboutReaders() {
    if (std::optional<std::string> warning =
            configurationReadersWarning(*system_.ports.file_security, service_.Path)) {
      ProcessLogger::Get().Print(*warning);
    }
  }

  bool startedAtBoot() { return system_.boot.StartedAtBoot(); }

  // The start sequence; false when a step failed.
  bool start() {
    report(state_, 0);

    if (Status opened = system_.OpenLog(); !opened.ok()) {
      return fail(services::Error::kRingloggerOpen, opened.error());
    }

    Result<conf::Config> loaded =
        conf::LoadFromPath(service_.Path, *system_.ports.config_files, *system_.ports.dpapi);
    if (!loaded.ok()) return fail(services::Error::kLoadConfiguration, loaded.error());
    config_ = std::move(*loaded);
    conf::DeduplicateNetworkEntries(*config_);

    ProcessLogger::Get().SetPrefix(Sprintf("[%s] ", config_->Name));
    warnAboutReaders();
    services::PrintStarting(startedAtBoot(), *system_.ports.os_version);

    bootLockCheck();

    if (system_.EvaluateStaticPitfalls) pitfalls_ = system_.EvaluateStaticPitfalls();

    Logf("Watching network interfaces");
    Result<std::unique_ptr<interfaceWatcher>> watcher = system_.WatchInterface();
    if (!watcher.ok()) return fail(services::Error::kSetNetConfig, watcher.error());
    watcher_ = std::move(*watcher);

    Logf("Resolving DNS names");
    if (Status resolved = conf::ResolveEndpoints(*config_, system_.resolve); !resolved.ok()) {
      return fail(services::Error::kDNSLookup, resolved.error());
    }

    Logf("Creating network adapter");
    if (!createAdapter()) return false;

    luid_ = adapter_->LUID();
    if (Result<uint32_t> version = system_.driver.RunningVersion(); version.ok()) {
      Logf("Using WireGuardNT/%d.%d", (*version >> 16) & 0xffff, *version & 0xffff);
    } else {
      Logf("Warning: unable to determine driver version: %v", version.error());
    }

    if (Status logging = adapter_->SetLogging(driver::kAdapterLogOn); !logging.ok()) {
      return fail(services::Error::kCreateNetworkAdapter,
                  Errorf("Error enabling adapter logging: %w", logging.error()));
    }

    if (Status pre_up = runScriptCommand(config_->Interface.PreUp, config_->Name, system_.scripts);
        !pre_up.ok()) {
      return fail(services::Error::kRunScript, pre_up.error());
    }

    if (Status firewall = enableFirewall(*config_, luid_); !firewall.ok()) {
      return fail(services::Error::kFirewall, firewall.error());
    }

    Logf("Dropping privileges");
    if (Status dropped = elevate::DropAllPrivileges(*system_.ports.token, true); !dropped.ok()) {
      return fail(services::Error::kDropPrivileges, dropped.error());
    }

    Logf("Setting interface configuration");
    const conf::DriverConfiguration image = conf::ToDriverConfiguration(*config_);
    if (Status set = adapter_->SetConfiguration(std::span(image.image.data(), image.size));
        !set.ok()) {
      return fail(services::Error::kDeviceSetConfig, set.error());
    }

    if (Status up = adapter_->SetAdapterState(driver::kAdapterStateUp); !up.ok()) {
      return fail(services::Error::kDeviceBringUp, up.error());
    }

    watcher_->Configure(*adapter_, *config_, luid_);

    if (Status post_up =
            runScriptCommand(config_->Interface.PostUp, config_->Name, system_.scripts);
        !post_up.ok()) {
      return fail(services::Error::kRunScript, post_up.error());
    }

    report(state_, kAcceptStopShutdown);
    return true;
  }

  // At boot the manager's database may stay locked while other services
  // start, and a service that reports running only later would be taken
  // for hung; so a locked boot reports running at once.
  void bootLockCheck() {
    if (!startedAtBoot()) return;
    platform::ServiceDispatcher& control = *system_.ports.control;
    Result<platform::ScHandle> manager = control.OpenSCManager(platform::kScManagerFullAccess);
    if (!manager.ok()) return;
    Result<platform::ServiceLockStatus> lock = control.QueryServiceLockStatus(*manager);
    if (lock.ok() && lock->locked) {
      Logf("SCM locked for %v by %s, marking service as started",
           std::chrono::seconds(lock->duration_seconds), lock->owner);
      state_ = platform::kServiceRunning;
      report(state_, 0);
    }
    (void)control.CloseServiceHandle(*manager);
  }

  // Right after boot the driver may not be ready yet, so creation is tried
  // again for about 15 seconds then; otherwise once.
  bool createAdapter() {
    std::optional<Error> last;
    for (int attempt = 0; attempt < kAdapterCreationAttempts; ++attempt) {
      if (attempt > 0) {
        system_.ports.clock->SleepFor(std::chrono::seconds(1));
        Logf("Retrying adapter creation after failure because system just booted (T+%v): %v",
             std::chrono::milliseconds(system_.ports.clock->TickCount64()), *last);
      }
      Result<std::unique_ptr<driver::Adapter>> created =
          system_.driver.CreateAdapter(config_->Name, "WireGuard", deterministicGUID(*config_));
      if (created.ok()) {
        adapter_ = std::move(*created);
        return true;
      }
      last = created.error();
      if (!startedAtBoot()) break;
    }
    return fail(services::Error::kCreateNetworkAdapter,
                Errorf("Error creating adapter: %w", *last));
  }

  void waitLoop() {
    bool startup_complete = false;
    for (;;) {
      ReceiveCase<interfaceWatcherError> failed(watcher_->Errors());
      ReceiveCase<uint16_t> started(watcher_->Started());
      ReceiveCase<services::ChangeRequest> request(requests_);
      switch (Select({&failed, &started, &request})) {
        case 0:
          // The watcher never closes its queues; if it did, nothing more
          // could arrive from it, and the tunnel ends as if stopped.
          if (!failed.value) return;
          serviceError_ = failed.value->serviceError;
          err_ = failed.value->err;
          return;
        case 1:
          if (!started.value) return;
          if (!startup_complete) {
            startup_complete = true;
            state_ = platform::kServiceRunning;
            report(state_, kAcceptStopShutdown);
            Logf("Startup complete");
          }
          break;
        default:
          // A closed request queue means the plumbing has gone.
          if (!request.value) return;
          switch (request.value->Cmd) {
            case platform::kControlStop:
            case platform::kControlShutdown:
              return;
            case platform::kControlInterrogate:
              // The status that came with the request was taken when the
              // control arrived, possibly before the start sequence ended;
              // answering with it would withdraw the stop it now accepts.
              (void)changes_.Send(current(state_));
              break;
            default:
              Logf("Unexpected service control request #%d", request.value->Cmd);
              break;
          }
          break;
      }
    }
  }

  services::ExitCode stop() {
    const services::ExitCode exit = services::DetermineErrorCode(err_, serviceError_);
    const std::optional<Error> combined = services::CombineErrors(err_, serviceError_);
    if (combined) ProcessLogger::Get().Print(combined->Message());
    const bool logged = combined.has_value();

    report(platform::kServiceStopPending, 0);
    shutdownWatchdog watchdog(*system_.ports.clock, *system_.ports.stacks, *system_.ports.exit);

    const bool scripts = !logged && adapter_ && config_;
    bool pre_down_failed = false;
    if (scripts) {
      pre_down_failed =
          !runScriptCommand(config_->Interface.PreDown, config_->Name, system_.scripts).ok();
    }
    // The pitfall checks only log, and the tunnel never waits for them;
    // the stop does, so their threads are joined rather than left behind,
    // but all of them together (the watcher's and the static ones) only
    // until one deadline, well within the watchdog's timeout.
    const std::chrono::nanoseconds pitfalls_by =
        system_.ports.clock->Monotonic() + kPitfallFinishTimeout;
    if (watcher_) watcher_->Destroy(pitfalls_by);
    if (adapter_) adapter_->Close();
    if (scripts && !pre_down_failed) {
      (void)runScriptCommand(config_->Interface.PostDown, config_->Name, system_.scripts);
    }
    if (pitfalls_) pitfalls_->FinishBy(pitfalls_by);

    watchdog.Stop();
    Logf("Shutting down");
    return exit;
  }

  const tunnelService& service_;
  ServiceSystem& system_;
  Queue<services::ChangeRequest>& requests_;
  Queue<platform::ServiceStatus>& changes_;

  uint32_t state_ = platform::kServiceStartPending;
  uint32_t accepts_ = 0;
  services::Error serviceError_ = services::Error::kSuccess;
  std::optional<Error> err_;
  std::optional<conf::Config> config_;
  std::unique_ptr<interfaceWatcher> watcher_;
  std::unique_ptr<driver::Adapter> adapter_;
  uint64_t luid_ = 0;
  std::unique_ptr<PitfallChecks> pitfalls_;
};

}  // namespace

Status enableFirewall(const conf::Config& config, uint64_t luid) {
  const bool restrict_traffic = firewall::DecideFirewallMode(config).restrictTraffic;
  Logf("Enabling firewall rules");
  return firewall::EnableFirewall(luid, !restrict_traffic, config.Interface.DNS);
}

services::ExitCode tunnelService::Execute(const std::vector<std::string>&,
                                          Queue<services::ChangeRequest>& requests,
                                          Queue<platform::ServiceStatus>& changes) {
  return tunnelRun(*this, system_, requests, changes).Run();
}

Status Run(std::string_view path, ServiceSystem& system) {
  Result<std::string> name = conf::NameFromPath(path);
  if (!name.ok()) return name.error();
  if (!conf::TunnelNameIsValid(*name)) return Error("Tunnel name is not valid");
  tunnelService service{std::string(path), system};
  return services::RunService(*system.ports.control, conf::ServiceNameOfTunnel(*name), service);
}

}  // namespace orvel::tunnel
