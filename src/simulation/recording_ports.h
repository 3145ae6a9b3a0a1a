// Wrappers that put a port of the simulated Windows behind a CallFaults:
// every call is recorded under its Windows name and can be made to fail.
// Calls whose Windows form cannot fail (closing an adapter, reading its
// LUID, registering the logger), and loading the library, which ends the
// process when it fails, are not failed.
#pragma once

#include <functional>
#include <mutex>
#include <set>

#include "platform/ip_helper.h"
#include "platform/sim/call_faults.h"
#include "platform/token.h"
#include "platform/wfp.h"
#include "platform/wireguard_driver.h"

namespace orvel::tunnel {

class recordingWireGuard final : public platform::WireGuardLibrary {
 public:
  recordingWireGuard(platform::WireGuardLibrary& inner, platform::sim::CallFaults& faults)
      : inner_(inner), faults_(faults) {}

  // Runs after an adapter was created, before the creation returns; set
  // before the first call.
  std::function<void()> after_create;

  Status Load(std::string_view name, uint32_t flags) override;
  Status FindExport(platform::WireGuardExport which) override;
  void SetLogger(platform::WireGuardLogger logger) override;
  Result<platform::WireGuardAdapterHandle> CreateAdapter(
      std::string_view name, std::string_view tunnel_type,
      const platform::AdapterGuid& requested) override;
  void CloseAdapter(platform::WireGuardAdapterHandle adapter) override;
  uint64_t GetAdapterLUID(platform::WireGuardAdapterHandle adapter) override;
  Result<uint32_t> GetRunningDriverVersion() override;
  Status SetAdapterLogging(platform::WireGuardAdapterHandle adapter, uint32_t state) override;
  Status SetConfiguration(platform::WireGuardAdapterHandle adapter,
                          std::span<const uint8_t> image) override;
  Status SetAdapterState(platform::WireGuardAdapterHandle adapter, uint32_t state) override;
  Result<uint32_t> GetAdapterState(platform::WireGuardAdapterHandle adapter) override;

  // The LUIDs of every adapter created so far.
  std::vector<uint64_t> Luids() const;
  // The GUIDs of every adapter created so far (those of their interfaces).
  std::vector<platform::AdapterGuid> Guids() const;

 private:
  platform::WireGuardLibrary& inner_;
  platform::sim::CallFaults& faults_;
  mutable std::mutex luids_mutex_;
  std::vector<uint64_t> luids_;
  std::vector<platform::AdapterGuid> guids_;
};

class recordingWfp final : public platform::Wfp {
 public:
  recordingWfp(platform::Wfp& inner, platform::sim::CallFaults& faults)
      : inner_(inner), faults_(faults) {}

  Result<platform::WfpEngineHandle> EngineOpen(const std::optional<std::u16string>& serverName,
                                               uint32_t authnService,
                                               const platform::WfpSession& session) override;
  Status EngineClose(platform::WfpEngineHandle engine) override;
  Status TransactionBegin(platform::WfpEngineHandle engine, uint32_t flags) override;
  Status TransactionCommit(platform::WfpEngineHandle engine) override;
  Status TransactionAbort(platform::WfpEngineHandle engine) override;
  Status ProviderAdd(platform::WfpEngineHandle engine,
                     const platform::WfpProvider& provider) override;
  Status SubLayerAdd(platform::WfpEngineHandle engine,
                     const platform::WfpSublayer& sublayer) override;
  Result<uint64_t> FilterAdd(platform::WfpEngineHandle engine,
                             const platform::WfpFilter& filter) override;
  Result<std::vector<uint8_t>> GetAppIdFromFileName(const std::u16string& fileName) override;
  Result<platform::WfpGuid> CreateGuid() override;
  Result<std::u16string> ExecutablePath() override;
  Result<std::vector<platform::WfpTokenGroup>> CurrentProcessTokenGroups(
      uint32_t desiredAccess) override;
  Result<std::vector<uint8_t>> SetAclEntries(
      const std::vector<platform::WfpExplicitAccess>& entries) override;
  Result<std::vector<uint8_t>> MakeSelfRelativeSecurityDescriptor(uint32_t revision,
                                                                  bool daclPresent,
                                                                  const std::vector<uint8_t>& dacl,
                                                                  bool daclDefaulted) override;

  // What Windows does to this process's engine handles when it ends: closes
  // each one still open, which removes a dynamic session's objects.
  void EndProcess();

 private:
  platform::Wfp& inner_;
  platform::sim::CallFaults& faults_;
  std::mutex mutex_;
  std::set<uint64_t> open_;
};

class recordingToken final : public platform::TokenApi {
 public:
  recordingToken(platform::TokenApi& inner, platform::sim::CallFaults& faults)
      : inner_(inner), faults_(faults) {}
  Result<uint64_t> LookupPrivilegeLuid(std::string_view name) override;
  Result<std::unique_ptr<platform::AccessToken>> OpenProcessToken(uint32_t desired_access) override;

 private:
  platform::TokenApi& inner_;
  platform::sim::CallFaults& faults_;
};

class recordingIpHelper final : public platform::IpHelper {
 public:
  recordingIpHelper(platform::IpHelper& inner, platform::sim::CallFaults& faults)
      : inner_(inner), faults_(faults) {}

  // Runs after each write of a row (routes, addresses, interface rows),
  // before the write returns; set before the first call.
  std::function<void()> after_write;

  Result<std::vector<platform::RouteRow>> GetIpForwardTable2(uint16_t family) override;
  platform::RouteRow InitializeIpForwardEntry() override;
  Status CreateIpForwardEntry2(const platform::RouteRow& row) override;
  Status DeleteIpForwardEntry2(const platform::RouteRow& row) override;
  Result<std::vector<platform::UnicastAddressRow>> GetUnicastIpAddressTable(
      uint16_t family) override;
  platform::UnicastAddressRow InitializeUnicastIpAddressEntry() override;
  Status CreateUnicastIpAddressEntry(const platform::UnicastAddressRow& row) override;
  Status DeleteUnicastIpAddressEntry(const platform::UnicastAddressRow& row) override;
  platform::IpInterfaceRow InitializeIpInterfaceEntry() override;
  Result<platform::IpInterfaceRow> GetIpInterfaceEntry(
      const platform::IpInterfaceRow& key) override;
  Status SetIpInterfaceEntry(const platform::IpInterfaceRow& row) override;
  Result<platform::InterfaceRow> GetIfEntry2(uint64_t luid) override;
  Result<std::vector<platform::AdapterAddresses>> GetAdaptersAddresses(uint16_t family,
                                                                       uint32_t flags) override;
  Result<platform::InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t luid) override;
  Status SetInterfaceDnsSettings(const platform::InterfaceGuid& guid,
                                 const platform::DnsInterfaceSettings& settings) override;
  Result<platform::NotificationHandle> NotifyIpInterfaceChange(
      uint16_t family, platform::IpInterfaceChangeCallback callback) override;
  Result<platform::NotificationHandle> NotifyRouteChange2(
      uint16_t family, platform::RouteChangeCallback callback) override;
  Status CancelMibChangeNotify2(platform::NotificationHandle handle) override;

 private:
  platform::IpHelper& inner_;
  platform::sim::CallFaults& faults_;
};

}  // namespace orvel::tunnel
