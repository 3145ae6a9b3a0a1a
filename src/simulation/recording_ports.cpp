/*
 * Puts a layer around the WireGuard, filter engine, token and IP helper ports that announces a
 * system call to the shared CallFaults object by its Windows name before passing it on. If
 * CallFaults answers with an error, the caller gets that error and the wrapped port does not see
 * the call; CloseAdapter is the exception and closes regardless. Along the way the wrappers
 * remember adapter LUIDs, requested GUIDs and open engine handles, each list under a mutex. Two
 * hooks, after_create and after_write, let the owner act right after an adapter is created or a
 * network write has been passed on.
 */
#include "simulation/recording_ports.h"

#include <algorithm>

namespace orvel::tunnel {

// Returns from the function it stands in, so it has to come before the call to the wrapped port
// and needs a member named faults_. The injected error must convert to the function's return type,
// which holds for both Status and Result. The do/while makes it a single statement, so it can be
// used in an if without braces.
#define ORVEL_RECORD(name)                                     \
  do {                                                         \
    if (auto injected = faults_.Enter(name)) return *injected; \
  } while (false)

// A library or an export that cannot be had ends the process by design.
Status recordingWireGuard::Load(std::string_view name, uint32_t flags) {
  ORVEL_RECORD("LoadLibraryExW");
  return inner_.Load(name, flags);
}
Status recordingWireGuard::FindExport(platform::WireGuardExport which) {
  // The same name is recorded for every export; which one was looked up is not passed to faults_.
  ORVEL_RECORD("GetProcAddress");
  return inner_.FindExport(which);
}
// Not recorded, and with no return value there is no way to report an injected error.
void recordingWireGuard::SetLogger(platform::WireGuardLogger logger) {
  inner_.SetLogger(std::move(logger));
}
Result<platform::WireGuardAdapterHandle> recordingWireGuard::CreateAdapter(
    std::string_view name, std::string_view tunnel_type, const platform::AdapterGuid& requested) {
  ORVEL_RECORD("WireGuardCreateAdapter");
  Result<platform::WireGuardAdapterHandle> created =
      inner_.CreateAdapter(name, tunnel_type, requested);
  if (created.ok()) {
    std::lock_guard lock(luids_mutex_);
    // Kept only after a successful creation and without a check for duplicates: two adapters made
    // with the same GUID give two entries.
    guids_.push_back(requested);
  }
  // Runs after the lock above is released, so the hook may itself call Guids() or Luids() without
  // a deadlock.
  if (created.ok() && after_create) after_create();
  return created;
}
// Returns nothing, so an injected error is dropped: the call is recorded and the adapter is closed
// all the same.
void recordingWireGuard::CloseAdapter(platform::WireGuardAdapterHandle adapter) {
  (void)faults_.Enter("WireGuardCloseAdapter");
  inner_.CloseAdapter(adapter);
}
// The LUID is noted when somebody asks for it, not when the adapter is created, so an adapter
// whose LUID was not queried is missing from Luids(). Closing an adapter does not take its entry
// out.
uint64_t recordingWireGuard::GetAdapterLUID(platform::WireGuardAdapterHandle adapter) {
  const uint64_t luid = inner_.GetAdapterLUID(adapter);
  std::lock_guard lock(luids_mutex_);
  // The same adapter may be asked many times; each LUID is kept once, in the order first seen.
  if (std::find(luids_.begin(), luids_.end(), luid) == luids_.end()) luids_.push_back(luid);
  return luid;
}

// Returns a copy made under the lock, so the caller can walk it while another thread adds to the
// list.
std::vector<uint64_t> recordingWireGuard::Luids() const {
  std::lock_guard lock(luids_mutex_);
  return luids_;
}

// These are the GUIDs that were asked for at creation, not ones read back from the adapter.
std::vector<platform::AdapterGuid> recordingWireGuard::Guids() const {
  std::lock_guard lock(luids_mutex_);
  return guids_;
}
Result<uint32_t> recordingWireGuard::GetRunningDriverVersion() {
  ORVEL_RECORD("WireGuardGetRunningDriverVersion");
  return inner_.GetRunningDriverVersion();
}
Status recordingWireGuard::SetAdapterLogging(platform::WireGuardAdapterHandle adapter,
                                             uint32_t state) {
  ORVEL_RECORD("WireGuardSetAdapterLogging");
  return inner_.SetAdapterLogging(adapter, state);
}
Status recordingWireGuard::SetConfiguration(platform::WireGuardAdapterHandle adapter,
                                            std::span<const uint8_t> image) {
  ORVEL_RECORD("WireGuardSetConfiguration");
  return inner_.SetConfiguration(adapter, image);
}
Status recordingWireGuard::SetAdapterState(platform::WireGuardAdapterHandle adapter,
                                           uint32_t state) {
  ORVEL_RECORD("WireGuardSetAdapterState");
  return inner_.SetAdapterState(adapter, state);
}
Result<uint32_t> recordingWireGuard::GetAdapterState(platform::WireGuardAdapterHandle adapter) {
  ORVEL_RECORD("WireGuardGetAdapterState");
  return inner_.GetAdapterState(adapter);
}

Result<platform::WfpEngineHandle> recordingWfp::EngineOpen(
    const std::optional<std::u16string>& serverName, uint32_t authnService,
    const platform::WfpSession& session) {
  ORVEL_RECORD("FwpmEngineOpen0");
  Result<platform::WfpEngineHandle> opened = inner_.EngineOpen(serverName, authnService, session);
  if (opened.ok()) {
    std::lock_guard lock(mutex_);
    // Only handles that were really opened are remembered; EndProcess closes those still in the
    // set.
    open_.insert(opened->value);
  }
  return opened;
}
Status recordingWfp::EngineClose(platform::WfpEngineHandle engine) {
  // An injected failure returns before the wrapped engine is closed, so the handle stays in open_
  // and is left for EndProcess.
  ORVEL_RECORD("FwpmEngineClose0");
  Status closed = inner_.EngineClose(engine);
  if (closed.ok()) {
    std::lock_guard lock(mutex_);
    open_.erase(engine.value);
  }
  return closed;
}

// Closes the engines still open, as Windows does for a process that ends. It goes straight to the
// wrapped port, so these closes are not recorded and cannot be made to fail by injection.
void recordingWfp::EndProcess() {
  std::set<uint64_t> open;
  {
    std::lock_guard lock(mutex_);
    // Emptying the set first means the mutex is not held during the closes, and a second call
    // finds nothing left to close.
    open.swap(open_);
  }
  for (uint64_t handle : open) (void)inner_.EngineClose(platform::WfpEngineHandle{handle});
}
Status recordingWfp::TransactionBegin(platform::WfpEngineHandle engine, uint32_t flags) {
  ORVEL_RECORD("FwpmTransactionBegin0");
  return inner_.TransactionBegin(engine, flags);
}
Status recordingWfp::TransactionCommit(platform::WfpEngineHandle engine) {
  // With an injected failure the wrapped engine has not seen the commit, so its transaction is
  // still open when the caller gets the error.
  ORVEL_RECORD("FwpmTransactionCommit0");
  return inner_.TransactionCommit(engine);
}
Status recordingWfp::TransactionAbort(platform::WfpEngineHandle engine) {
  ORVEL_RECORD("FwpmTransactionAbort0");
  return inner_.TransactionAbort(engine);
}
Status recordingWfp::ProviderAdd(platform::WfpEngineHandle engine,
                                 const platform::WfpProvider& provider) {
  ORVEL_RECORD("FwpmProviderAdd0");
  return inner_.ProviderAdd(engine, provider);
}
Status recordingWfp::SubLayerAdd(platform::WfpEngineHandle engine,
                                 const platform::WfpSublayer& sublayer) {
  ORVEL_RECORD("FwpmSubLayerAdd0");
  return inner_.SubLayerAdd(engine, sublayer);
}
Result<uint64_t> recordingWfp::FilterAdd(platform::WfpEngineHandle engine,
                                         const platform::WfpFilter& filter) {
  // One entry per filter, all under the same name, so the entries tell how many filters were
  // attempted but not which.
  ORVEL_RECORD("FwpmFilterAdd0");
  return inner_.FilterAdd(engine, filter);
}
Result<std::vector<uint8_t>> recordingWfp::GetAppIdFromFileName(const std::u16string& fileName) {
  ORVEL_RECORD("FwpmGetAppIdFromFileName0");
  return inner_.GetAppIdFromFileName(fileName);
}
Result<platform::WfpGuid> recordingWfp::CreateGuid() {
  ORVEL_RECORD("UuidCreate");
  return inner_.CreateGuid();
}
Result<std::u16string> recordingWfp::ExecutablePath() {
  ORVEL_RECORD("GetModuleFileNameW");
  return inner_.ExecutablePath();
}
Result<std::vector<platform::WfpTokenGroup>> recordingWfp::CurrentProcessTokenGroups(
    uint32_t desiredAccess) {
  // The information class is part of the name, which keeps this apart from the privilege query
  // that recordingAccessToken records.
  ORVEL_RECORD("GetTokenInformation(TokenGroups)");
  return inner_.CurrentProcessTokenGroups(desiredAccess);
}
Result<std::vector<uint8_t>> recordingWfp::SetAclEntries(
    const std::vector<platform::WfpExplicitAccess>& entries) {
  ORVEL_RECORD("SetEntriesInAclW");
  return inner_.SetAclEntries(entries);
}
Result<std::vector<uint8_t>> recordingWfp::MakeSelfRelativeSecurityDescriptor(
    uint32_t revision, bool daclPresent, const std::vector<uint8_t>& dacl, bool daclDefaulted) {
  ORVEL_RECORD("MakeSelfRelativeSD");
  return inner_.MakeSelfRelativeSecurityDescriptor(revision, daclPresent, dacl, daclDefaulted);
}

Result<uint64_t> recordingToken::LookupPrivilegeLuid(std::string_view name) {
  ORVEL_RECORD("LookupPrivilegeValueW");
  return inner_.LookupPrivilegeLuid(name);
}
namespace {

// The token's own calls, recorded and failed like the rest.
class recordingAccessToken final : public platform::AccessToken {
 public:
  // Owns the wrapped token but only refers to the CallFaults object, which therefore has to
  // outlive every token handed out.
  recordingAccessToken(std::unique_ptr<platform::AccessToken> inner,
                       platform::sim::CallFaults& faults)
      : inner_(std::move(inner)), faults_(faults) {}

  InformationRead GetInformation(uint32_t info_class, std::span<uint8_t> buffer) override {
    // Written out instead of using the macro, because the error has to be put into an
    // InformationRead with a zero beside it. The name is fixed and does not depend on info_class.
    // A caller that first asks for the size and then reads makes two entries.
    if (auto injected = faults_.Enter("GetTokenInformation(TokenPrivileges)")) {
      return InformationRead{0, *injected};
    }
    return inner_->GetInformation(info_class, buffer);
  }
  Status AdjustPrivileges(std::span<const uint8_t> new_state) override {
    ORVEL_RECORD("AdjustTokenPrivileges");
    return inner_->AdjustPrivileges(new_state);
  }

 private:
  std::unique_ptr<platform::AccessToken> inner_;
  platform::sim::CallFaults& faults_;
};

}  // namespace

Result<std::unique_ptr<platform::AccessToken>> recordingToken::OpenProcessToken(
    uint32_t desired_access) {
  ORVEL_RECORD("OpenProcessToken");
  Result<std::unique_ptr<platform::AccessToken>> opened = inner_.OpenProcessToken(desired_access);
  // A real failure is passed on as it is; there is no token to wrap.
  if (!opened.ok()) return opened;
  // The wrapped token goes back inside a recordingAccessToken, so the calls made on it later are
  // recorded too. The conversion to the base pointer is spelled out, since Result holds a pointer
  // to platform::AccessToken.
  return std::unique_ptr<platform::AccessToken>(
      std::make_unique<recordingAccessToken>(std::move(*opened), faults_));
}

Result<std::vector<platform::RouteRow>> recordingIpHelper::GetIpForwardTable2(uint16_t family) {
  ORVEL_RECORD("GetIpForwardTable2");
  return inner_.GetIpForwardTable2(family);
}
// Only supplies an initial row, so it is passed on without being recorded and cannot be made to
// fail. The other two Initialize functions do the same.
platform::RouteRow recordingIpHelper::InitializeIpForwardEntry() {
  return inner_.InitializeIpForwardEntry();
}
Status recordingIpHelper::CreateIpForwardEntry2(const platform::RouteRow& row) {
  ORVEL_RECORD("CreateIpForwardEntry2");
  Status done = inner_.CreateIpForwardEntry2(row);
  // Runs whether the wrapped call succeeded or not, but not after an injected failure, since the
  // macro has returned by then. The result is taken beforehand, so the caller gets the outcome of
  // the write whatever the hook does to the machine. The other writes of routes, addresses and
  // interface rows follow the same pattern.
  if (after_write) after_write();
  return done;
}
Status recordingIpHelper::DeleteIpForwardEntry2(const platform::RouteRow& row) {
  ORVEL_RECORD("DeleteIpForwardEntry2");
  Status done = inner_.DeleteIpForwardEntry2(row);
  if (after_write) after_write();
  return done;
}
Result<std::vector<platform::UnicastAddressRow>> recordingIpHelper::GetUnicastIpAddressTable(
    uint16_t family) {
  // Reads are recorded and can fail like writes, but do not run after_write.
  ORVEL_RECORD("GetUnicastIpAddressTable");
  return inner_.GetUnicastIpAddressTable(family);
}
platform::UnicastAddressRow recordingIpHelper::InitializeUnicastIpAddressEntry() {
  return inner_.InitializeUnicastIpAddressEntry();
}
Status recordingIpHelper::CreateUnicastIpAddressEntry(const platform::UnicastAddressRow& row) {
  ORVEL_RECORD("CreateUnicastIpAddressEntry");
  Status done = inner_.CreateUnicastIpAddressEntry(row);
  if (after_write) after_write();
  return done;
}
Status recordingIpHelper::DeleteUnicastIpAddressEntry(const platform::UnicastAddressRow& row) {
  ORVEL_RECORD("DeleteUnicastIpAddressEntry");
  Status done = inner_.DeleteUnicastIpAddressEntry(row);
  if (after_write) after_write();
  return done;
}
platform::IpInterfaceRow recordingIpHelper::InitializeIpInterfaceEntry() {
  return inner_.InitializeIpInterfaceEntry();
}
Result<platform::IpInterfaceRow> recordingIpHelper::GetIpInterfaceEntry(
    const platform::IpInterfaceRow& key) {
  ORVEL_RECORD("GetIpInterfaceEntry");
  return inner_.GetIpInterfaceEntry(key);
}
Status recordingIpHelper::SetIpInterfaceEntry(const platform::IpInterfaceRow& row) {
  ORVEL_RECORD("SetIpInterfaceEntry");
  Status done = inner_.SetIpInterfaceEntry(row);
  if (after_write) after_write();
  return done;
}
Result<platform::InterfaceRow> recordingIpHelper::GetIfEntry2(uint64_t luid) {
  ORVEL_RECORD("GetIfEntry2");
  return inner_.GetIfEntry2(luid);
}
Result<std::vector<platform::AdapterAddresses>> recordingIpHelper::GetAdaptersAddresses(
    uint16_t family, uint32_t flags) {
  ORVEL_RECORD("GetAdaptersAddresses");
  return inner_.GetAdaptersAddresses(family, flags);
}
Result<platform::InterfaceGuid> recordingIpHelper::ConvertInterfaceLuidToGuid(uint64_t luid) {
  ORVEL_RECORD("ConvertInterfaceLuidToGuid");
  return inner_.ConvertInterfaceLuidToGuid(luid);
}
Status recordingIpHelper::SetInterfaceDnsSettings(const platform::InterfaceGuid& guid,
                                                  const platform::DnsInterfaceSettings& settings) {
  // Although it changes settings, this call does not run after_write; a hook that must see DNS
  // changes would need the call added here.
  ORVEL_RECORD("SetInterfaceDnsSettings");
  return inner_.SetInterfaceDnsSettings(guid, settings);
}
Result<platform::NotificationHandle> recordingIpHelper::NotifyIpInterfaceChange(
    uint16_t family, platform::IpInterfaceChangeCallback callback) {
  // On an injected failure the callback is dropped unregistered, so no notifications arrive
  // through it.
  ORVEL_RECORD("NotifyIpInterfaceChange");
  return inner_.NotifyIpInterfaceChange(family, std::move(callback));
}
Result<platform::NotificationHandle> recordingIpHelper::NotifyRouteChange2(
    uint16_t family, platform::RouteChangeCallback callback) {
  ORVEL_RECORD("NotifyRouteChange2");
  return inner_.NotifyRouteChange2(family, std::move(callback));
}
Status recordingIpHelper::CancelMibChangeNotify2(platform::NotificationHandle handle) {
  // On an injected failure the wrapped port is not told to cancel, so the registration stays and
  // its callback may still be called.
  ORVEL_RECORD("CancelMibChangeNotify2");
  return inner_.CancelMibChangeNotify2(handle);
}

#undef ORVEL_RECORD

}  // namespace orvel::tunnel
