// A WireGuardNT driver in memory, behind the same port as wireguard.dll:
// adapters with LUIDs and states, configuration images decoded and checked
// like the driver does, log messages through the registered logger, and a
// Windows error that the test can inject into any call.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/libraries/sim/wireguard_driver_image.h"
#include "platform/libraries/wireguard_driver.h"
#include "platform/net/ip_helper.h"
#include "platform/sim/call_faults.h"
#include "platform/time/clock.h"

namespace orvel::platform::sim {

class IpStack;

class WireGuardDriver final : public WireGuardLibrary {
 public:
  struct AdapterInfo {
    WireGuardAdapterHandle handle = 0;
    std::string name;
    std::string tunnel_type;
    AdapterGuid guid;
    uint64_t luid = 0;
    uint32_t state = 0;
    uint32_t logging = 0;
    std::optional<DecodedImage> configuration;
    int configurations_set = 0;
    bool closed = false;
  };

  // Driver time stamps come from `clock`.
  explicit WireGuardDriver(Clock& clock = SystemClock());

  // Adapters created from now on get an interface in `stack` (down until
  // the adapter is brought up; removed when it is closed), and Windows adds
  // its IP interfaces of `families_at_creation` at once, in that order. The
  // others appear only when the test adds them (IpStack::AddIpInterface),
  // so a test decides when, in which order, or whether they come.
  void AttachIpStack(IpStack& stack,
                     std::vector<uint16_t> families_at_creation = {kAfInet, kAfInet6});

  // Test controls.
  // What Windows does to the adapters of a process that ends: closes each
  // one still open (not recorded as the program's call).
  void EndProcess();
  // The library lacks this export.
  void RemoveExport(WireGuardExport which);
  void SetRunningVersion(uint32_t version);
  // Sends a message as the driver would, if the adapter logs.
  void EmitLog(WireGuardAdapterHandle adapter, std::u16string_view message);
  // Runs after an adapter was created, before the creation returns, without
  // the driver's lock held; set before the first call.
  std::function<void()> after_create;

  // With faults, loading the library, looking up an export and each export
  // that reports an error are recorded there under their Windows names and
  // can be failed; closing an adapter is recorded too, but cannot fail.
  // Set before the first call.
  CallFaults* faults = nullptr;

  // Inspection.
  int LoadCalls() const;
  std::string LoadedName() const;
  uint32_t LoadFlags() const;
  int ExportLookups(WireGuardExport which) const;
  std::optional<AdapterInfo> Adapter(WireGuardAdapterHandle handle) const;
  // Adapters created and not yet closed.
  std::vector<AdapterInfo> OpenAdapters() const;
  // Every adapter created so far, closed or not.
  std::vector<AdapterInfo> CreatedAdapters() const;
  // Every call to the library's exports so far, in order.
  std::vector<WireGuardExport> CallOrder() const;

  Status Load(std::string_view name, uint32_t flags) override;
  Status FindExport(WireGuardExport which) override;
  void SetLogger(WireGuardLogger logger) override;
  Result<WireGuardAdapterHandle> CreateAdapter(std::string_view name, std::string_view tunnel_type,
                                               const AdapterGuid& requested) override;
  void CloseAdapter(WireGuardAdapterHandle adapter) override;
  uint64_t GetAdapterLUID(WireGuardAdapterHandle adapter) override;
  Result<uint32_t> GetRunningDriverVersion() override;
  Status SetAdapterLogging(WireGuardAdapterHandle adapter, uint32_t state) override;
  Status SetConfiguration(WireGuardAdapterHandle adapter, std::span<const uint8_t> image) override;
  Status SetAdapterState(WireGuardAdapterHandle adapter, uint32_t state) override;
  Result<uint32_t> GetAdapterState(WireGuardAdapterHandle adapter) override;

 private:
  // Records the call; its planned failure, if any. Needs mutex_.
  std::optional<Error> enter(WireGuardExport which);
  AdapterInfo* find(WireGuardAdapterHandle handle);
  // Closes the adapter and removes its interface. Needs mutex_.
  void close(WireGuardAdapterHandle handle);
  // Delivers a message for `adapter` when its logging is on; call without
  // holding mutex_.
  void log(WireGuardAdapterHandle adapter, std::u16string_view message);

  Clock& clock_;
  mutable std::mutex mutex_;
  int load_calls_ = 0;
  std::string loaded_name_;
  uint32_t load_flags_ = 0;
  std::vector<WireGuardExport> missing_exports_;
  std::map<WireGuardExport, int> lookups_;
  std::vector<WireGuardExport> order_;
  WireGuardLogger logger_;
  uint32_t running_version_ = 0x0001000A;
  std::map<WireGuardAdapterHandle, AdapterInfo> adapters_;
  WireGuardAdapterHandle next_handle_ = 0x1000;
  uint32_t next_luid_index_ = 1;
  IpStack* stack_ = nullptr;
  std::vector<uint16_t> families_at_creation_;
};

}  // namespace orvel::platform::sim
