#include "tunnel/interface_watcher.h"

#include <chrono>
#include <mutex>
#include <span>
#include <vector>

#include "base/format.h"
#include "base/logger.h"
#include "conf/config.h"
#include "conf/driver_image.h"
#include "driver/wireguard_library.h"
#include "tunnel/configure_interface.h"
#include "tunnel/firewall/firewall.h"
#include "tunnel/mtu_monitor.h"
#include "tunnel/network_environment.h"
#include "tunnel/pitfalls.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::tunnel {
namespace {

using platform::kAfInet;
using platform::kAfInet6;
using Registrations = std::vector<std::unique_ptr<winipcfg::ChangeCallback>>;

constexpr auto kWatchdogTimeout = std::chrono::seconds(60);

// The two queues to the service loop. Shared with the watchdog's timer
// task, which may still be finishing when the watcher is gone.
struct Queues {
  Queue<interfaceWatcherError> errors{2};
  Queue<uint16_t> started{4};
};

struct interfaceWatcherEvent {
  uint64_t luid = 0;
  uint16_t family = 0;
};

class watcher final : public interfaceWatcher {
 public:
  explicit watcher(const NetworkEnvironment& env)
      : env_(env), queues_(std::make_shared<Queues>()), pitfalls_(env_) {}

  ~watcher() override {
    // The service calls Destroy; a watcher dropped without it must still
    // not leave callbacks that point at it.
    Destroy(std::nullopt);
  }

  Status Register() {
    auto registration = env_.notifications->RegisterInterfaceChangeCallback(
        [this](uint32_t type, const std::optional<platform::IpInterfaceRow>& row) {
          if (env_.task_begins) env_.task_begins("interface watcher");
          onInterfaceChange(type, row);
        });
    if (!registration.ok()) {
      return Errorf("unable to register interface change callback: %w", registration.error());
    }
    std::lock_guard lock(setupMutex_);
    interfaceChangeCallback_ = std::move(*registration);
    return Ok();
  }

  Queue<interfaceWatcherError>& Errors() override { return queues_->errors; }
  Queue<uint16_t>& Started() override { return queues_->started; }

  void Configure(driver::Adapter& adapter, const conf::Config& conf, uint64_t luid) override {
    std::lock_guard lock(setupMutex_);
    if (destroyed_) return;
    std::shared_ptr<Queues> queues = queues_;
    watchdog_ = env_.clock->AfterFunc(kWatchdogTimeout, [queues] {
      queues->errors.TrySend(interfaceWatcherError{
          services::Error::kCreateNetworkAdapter,
          Error("TCP/IP interface for adapter did not appear after one minute")});
    });
    adapter_ = &adapter;
    conf_ = &conf;
    luid_ = luid;
    for (const interfaceWatcherEvent& event : storedEvents_) {
      if (event.luid == luid_) setup(event.family);
    }
    storedEvents_.clear();
  }

  void Destroy(std::optional<std::chrono::nanoseconds> pitfalls_by = std::nullopt) override {
    // The service loop no longer reads the queues; nothing is sent after
    // this.
    queues_->errors.Close();
    queues_->started.Close();

    std::unique_ptr<winipcfg::ChangeCallback> own;
    Registrations v4, v6;
    uint64_t luid;
    {
      std::lock_guard lock(setupMutex_);
      destroyed_ = true;
      watchdog_.reset();
      own = std::move(interfaceChangeCallback_);
      v4 = std::move(changeCallbacks4_);
      v6 = std::move(changeCallbacks6_);
      luid = luid_;
    }
    // Unregistering waits for running callbacks, which may be waiting for
    // the lock, so it happens outside it.
    if (own) (void)own->Unregister();
    for (auto& c : v4) (void)c->Unregister();
    for (auto& c : v6) (void)c->Unregister();

    std::lock_guard lock(setupMutex_);
    if (luid != 0 && luid == luid_) {
      const winipcfg::DnsFallback dns{env_.registry, env_.services};
      for (uint16_t family : {kAfInet, kAfInet6}) {
        (void)winipcfg::FlushRoutes(*env_.ip_helper, luid, family);
        (void)winipcfg::FlushIPAddresses(*env_.ip_helper, luid, family);
        (void)winipcfg::SetDNS(*env_.ip_helper, dns, luid, family, {}, {});
      }
      luid_ = 0;
    }
    firewall::DisableFirewall();
    if (pitfalls_by) {
      pitfalls_.FinishBy(*pitfalls_by);
    } else {
      pitfalls_.Finish();
    }
  }

 private:
  void onInterfaceChange(uint32_t type, const std::optional<platform::IpInterfaceRow>& row) {
    std::lock_guard lock(setupMutex_);
    if (destroyed_ || type != platform::kNotificationAddRow || !row) return;
    if (luid_ == 0) {
      storedEvents_.push_back(interfaceWatcherEvent{row->interface_luid, row->family});
      return;
    }
    if (row->interface_luid != luid_) return;
    setup(row->family);

    auto state = adapter_->AdapterState();
    if (!state.ok() || *state != driver::kAdapterStateDown) return;
    Logf("Reinitializing adapter configuration");
    const conf::DriverConfiguration image = conf::ToDriverConfiguration(*conf_);
    if (Status s = adapter_->SetConfiguration(std::span(image.image.data(), image.size)); !s.ok()) {
      Logf("%v: %w", services::String(services::Error::kDeviceSetConfig), s.error());
    }
    if (Status s = adapter_->SetAdapterState(driver::kAdapterStateUp); !s.ok()) {
      Logf("%v: %w", services::String(services::Error::kDeviceBringUp), s.error());
    }
  }

  // Needs setupMutex_.
  void setup(uint16_t family) {
    setupFamily(family);
    if (env_.family_set_up && (family == kAfInet || family == kAfInet6)) {
      env_.family_set_up(family);
    }
  }

  // Needs setupMutex_.
  void setupFamily(uint16_t family) {
    watchdog_.reset();
    Registrations* callbacks;
    std::string_view name;
    if (family == kAfInet) {
      callbacks = &changeCallbacks4_;
      name = "v4";
    } else if (family == kAfInet6) {
      callbacks = &changeCallbacks6_;
      name = "v6";
    } else {
      return;
    }
    // A family never has two MTU monitors.
    for (auto& c : *callbacks) (void)c->Unregister();
    callbacks->clear();

    if (conf_->Interface.MTU == 0) {
      Logf("Monitoring MTU of default %s routes", name);
      auto monitor = monitorMTU(env_, family, luid_);
      if (!monitor.ok()) {
        report(
            interfaceWatcherError{services::Error::kMonitorMTUChanges, std::move(monitor).error()});
        return;
      }
      *callbacks = std::move(*monitor);
    }

    Logf("Setting device %s addresses", name);
    if (Status s = configureInterface(env_, family, *conf_, luid_); !s.ok()) {
      report(interfaceWatcherError{services::Error::kSetNetConfig, std::move(s).error()});
      return;
    }
    pitfalls_.evaluateDynamicPitfalls(family, *conf_, luid_);
    // Only the first entry is acted on; the rest may be dropped.
    queues_->started.TrySend(family);
  }

  // The service loop acts on the first error only, and the stored set-ups
  // run on the start-up task before that loop reads at all: a full queue
  // must never block a set-up, so a further error is dropped.
  void report(interfaceWatcherError error) { queues_->errors.TrySend(std::move(error)); }

  const NetworkEnvironment env_;
  std::shared_ptr<Queues> queues_;

  std::mutex setupMutex_;
  bool destroyed_ = false;
  const conf::Config* conf_ = nullptr;
  driver::Adapter* adapter_ = nullptr;
  uint64_t luid_ = 0;
  std::unique_ptr<winipcfg::ChangeCallback> interfaceChangeCallback_;
  Registrations changeCallbacks4_;
  Registrations changeCallbacks6_;
  std::vector<interfaceWatcherEvent> storedEvents_;
  std::unique_ptr<platform::Timer> watchdog_;
  // Declared last: its destructor joins the checks before the rest goes.
  PitfallChecks pitfalls_;
};

}  // namespace

Result<std::unique_ptr<interfaceWatcher>> watchInterface(const NetworkEnvironment& env) {
  auto w = std::make_unique<watcher>(env);
  ORVEL_RETURN_IF_ERROR(w->Register());
  return std::unique_ptr<interfaceWatcher>(std::move(w));
}

}  // namespace orvel::tunnel
