/*
 * Simulates the WireGuard driver library: loading, export lookup, and adapters with their logging,
 * configuration and state. A call typically takes the mutex, records itself, lets a planned fault
 * answer first, checks the handle and its arguments, and only then changes the adapter. Adapters
 * are marked closed but kept, so tests can still inspect them. An attached IP stack follows
 * creation, state changes and closing. Log messages and the creation hook run after the mutex is
 * released.
 */
#include "platform/libraries/sim/wireguard_driver.h"

#include <algorithm>

#include "base/utf.h"
#include "platform/net/sim/ip_stack.h"
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

// IF_TYPE_PROP_VIRTUAL, the interface type of a WireGuard adapter; it stands
// in the top 16 bits of the LUID, the interface index in the 24 below.
constexpr uint64_t kIfTypePropVirtual = 53;
// 1970-01-01 in 100 ns units since 1601-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
// The MTU a new WireGuardNT adapter reports.
constexpr uint32_t kAdapterMtu = 1420;

}  // namespace

WireGuardDriver::WireGuardDriver(Clock& clock) : clock_(clock) {}

// The stack is only borrowed and has to outlive its use here. Attach it before creating adapters:
// those already there are not added to it later.
void WireGuardDriver::AttachIpStack(IpStack& stack, std::vector<uint16_t> families_at_creation) {
  std::lock_guard lock(mutex_);
  stack_ = &stack;
  families_at_creation_ = std::move(families_at_creation);
}

void WireGuardDriver::RemoveExport(WireGuardExport which) {
  std::lock_guard lock(mutex_);
  missing_exports_.push_back(which);
}

void WireGuardDriver::SetRunningVersion(uint32_t version) {
  std::lock_guard lock(mutex_);
  running_version_ = version;
}

// Takes no lock itself, since log locks the mutex.
void WireGuardDriver::EmitLog(WireGuardAdapterHandle adapter, std::u16string_view message) {
  log(adapter, message);
}

int WireGuardDriver::LoadCalls() const {
  std::lock_guard lock(mutex_);
  return load_calls_;
}

std::string WireGuardDriver::LoadedName() const {
  std::lock_guard lock(mutex_);
  return loaded_name_;
}

uint32_t WireGuardDriver::LoadFlags() const {
  std::lock_guard lock(mutex_);
  return load_flags_;
}

int WireGuardDriver::ExportLookups(WireGuardExport which) const {
  std::lock_guard lock(mutex_);
  auto it = lookups_.find(which);
  return it == lookups_.end() ? 0 : it->second;
}

// Finds closed adapters too, with `closed` set; only an unknown handle gives nullopt.
std::optional<WireGuardDriver::AdapterInfo> WireGuardDriver::Adapter(
    WireGuardAdapterHandle handle) const {
  std::lock_guard lock(mutex_);
  auto it = adapters_.find(handle);
  if (it == adapters_.end()) return std::nullopt;
  return it->second;
}

std::vector<WireGuardDriver::AdapterInfo> WireGuardDriver::OpenAdapters() const {
  std::lock_guard lock(mutex_);
  std::vector<AdapterInfo> open;
  for (const auto& [handle, info] : adapters_) {
    if (!info.closed) open.push_back(info);
  }
  return open;
}

std::vector<WireGuardExport> WireGuardDriver::CallOrder() const {
  std::lock_guard lock(mutex_);
  return order_;
}

// Includes closed adapters, unlike OpenAdapters.
std::vector<WireGuardDriver::AdapterInfo> WireGuardDriver::CreatedAdapters() const {
  std::lock_guard lock(mutex_);
  std::vector<AdapterInfo> created;
  for (const auto& [handle, info] : adapters_) created.push_back(info);
  return created;
}

// Call with the lock held. The call is recorded before the fault is asked for, so calls that a
// test makes fail appear in CallOrder as well.
std::optional<Error> WireGuardDriver::enter(WireGuardExport which) {
  order_.push_back(which);
  if (faults == nullptr) return std::nullopt;
  return faults->Enter(WireGuardExportName(which));
}

// Call with the lock held, and use the pointer only while holding it. A closed adapter counts as
// missing, which is what makes calls on an old handle fail.
WireGuardDriver::AdapterInfo* WireGuardDriver::find(WireGuardAdapterHandle handle) {
  auto it = adapters_.find(handle);
  if (it == adapters_.end() || it->second.closed) return nullptr;
  return &it->second;
}

// Call without the lock, as it is taken here. The message is dropped if the adapter is closed or
// unknown, its logging is 0, or no logger is set.
void WireGuardDriver::log(WireGuardAdapterHandle adapter, std::u16string_view message) {
  WireGuardLogger logger;
  {
    std::lock_guard lock(mutex_);
    const AdapterInfo* info = find(adapter);
    if (info == nullptr || info->logging == 0 || !logger_) return;
    // The copy lets the logger run outside the lock, so it may call back into the driver without a
    // deadlock, and a SetLogger in between cannot destroy it during the call.
    logger = logger_;
  }
  // Turns nanoseconds since 1970 into 100 ns units since 1601: one second after 1970 is 1000000000
  // / 100 = 10000000, plus the offset 116444736010000000.
  const auto unix_nanos = static_cast<uint64_t>(clock_.UnixNanos());
  logger(0, unix_nanos / 100 + kUnixEpochAsFileTime, message);
}

// The name and flags are kept even when loading fails, so a test can check what was asked for.
// Loading is not part of CallOrder.
Status WireGuardDriver::Load(std::string_view name, uint32_t flags) {
  std::lock_guard lock(mutex_);
  ++load_calls_;
  loaded_name_ = std::string(name);
  load_flags_ = flags;
  if (faults != nullptr) {
    if (auto injected = faults->Enter("LoadLibraryExW")) return *injected;
  }
  // The comparison is exact: another letter case or a full path counts as a missing module.
  if (name != "wireguard.dll") return Error::FromWindows(kErrorModNotFound);
  return Ok();
}

Status WireGuardDriver::FindExport(WireGuardExport which) {
  std::lock_guard lock(mutex_);
  // Counted before either failure, so ExportLookups includes lookups that found nothing.
  ++lookups_[which];
  if (faults != nullptr) {
    if (auto injected = faults->Enter("GetProcAddress")) return *injected;
  }
  if (std::find(missing_exports_.begin(), missing_exports_.end(), which) !=
      missing_exports_.end()) {
    return Error::FromWindows(kErrorProcNotFound);
  }
  return Ok();
}

void WireGuardDriver::SetLogger(WireGuardLogger logger) {
  std::lock_guard lock(mutex_);
  // Recorded directly and not through enter, because this call has no result in which a planned
  // fault could be returned.
  order_.push_back(WireGuardExport::kSetLogger);
  logger_ = std::move(logger);
}

Result<WireGuardAdapterHandle> WireGuardDriver::CreateAdapter(std::string_view name,
                                                              std::string_view tunnel_type,
                                                              const AdapterGuid& requested) {
  WireGuardAdapterHandle handle = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto failure = enter(WireGuardExport::kCreateAdapter)) return *failure;
    if (name.empty() || tunnel_type.empty()) return Error::FromWindows(kErrorInvalidParameter);
    // Only open adapters block a name; once closed, its name can be used again under a new handle.
    for (const auto& [open, info] : adapters_) {
      if (!info.closed && info.name == name) return Error::FromWindows(kErrorAlreadyExists);
    }
    AdapterInfo info;
    info.handle = next_handle_;
    // Handles are not reused, so an old handle keeps meaning its closed adapter.
    next_handle_ += 0x10;
    info.name = std::string(name);
    info.tunnel_type = std::string(tunnel_type);
    info.guid = requested;
    // For index 1 this is 53 << 48 | 1 << 24 = 0x0035000001000000. The index has 24 bits; a larger
    // one would run into the type above it.
    info.luid = kIfTypePropVirtual << 48 | static_cast<uint64_t>(next_luid_index_++) << 24;
    adapters_[info.handle] = info;
    // The interface starts down, and only SetAdapterState brings it up. It carries the adapter's
    // LUID, by which later calls find it in the stack.
    if (stack_ != nullptr) {
      InterfaceGuid guid;
      guid.bytes = requested.bytes;
      stack_->AddInterface(info.name, kAdapterMtu, kIfOperStatusDown, info.luid, guid);
      for (uint16_t family : families_at_creation_) {
        (void)stack_->AddIpInterface(info.luid, family);
      }
    }
    handle = info.handle;
  }
  // Runs unlocked, so the hook may use the driver. The adapter already exists at this point, but
  // the caller does not have its handle yet.
  if (after_create) after_create();
  return handle;
}

void WireGuardDriver::CloseAdapter(WireGuardAdapterHandle adapter) {
  std::lock_guard lock(mutex_);
  // WireGuardCloseAdapter reports nothing: a planned failure has no effect.
  (void)enter(WireGuardExport::kCloseAdapter);
  close(adapter);
}

// Closes what is still open, as the end of a process would, without recording any close in
// CallOrder.
void WireGuardDriver::EndProcess() {
  std::lock_guard lock(mutex_);
  for (auto& [handle, info] : adapters_) close(handle);
}

// Call with the lock held. A second close finds nothing and does nothing, so the interface is
// removed from the stack just once; the entry itself stays for inspection.
void WireGuardDriver::close(WireGuardAdapterHandle handle) {
  if (AdapterInfo* info = find(handle)) {
    info->closed = true;
    info->state = 0;
    if (stack_ != nullptr) stack_->RemoveInterface(info->luid);
  }
}

uint64_t WireGuardDriver::GetAdapterLUID(WireGuardAdapterHandle adapter) {
  std::lock_guard lock(mutex_);
  order_.push_back(WireGuardExport::kGetAdapterLUID);
  const AdapterInfo* info = find(adapter);
  // An unknown or closed adapter gives 0, as there is no error result.
  return info == nullptr ? 0 : info->luid;
}

Result<uint32_t> WireGuardDriver::GetRunningDriverVersion() {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(WireGuardExport::kGetRunningDriverVersion)) return *failure;
  return running_version_;
}

Status WireGuardDriver::SetAdapterLogging(WireGuardAdapterHandle adapter, uint32_t state) {
  {
    std::lock_guard lock(mutex_);
    if (auto failure = enter(WireGuardExport::kSetAdapterLogging)) return *failure;
    AdapterInfo* info = find(adapter);
    if (info == nullptr) return Error::FromWindows(kErrorInvalidHandle);
    if (state > 2) return Error::FromWindows(kErrorInvalidParameter);
    // Stored before the message is sent, because log reads it: with state 1 or 2 the message goes
    // out, with 0 it is dropped.
    info->logging = state;
  }
  log(adapter, u"Logging enabled");
  return Ok();
}

Status WireGuardDriver::SetConfiguration(WireGuardAdapterHandle adapter,
                                         std::span<const uint8_t> image) {
  size_t peers = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto failure = enter(WireGuardExport::kSetConfiguration)) return *failure;
    AdapterInfo* info = find(adapter);
    if (info == nullptr) return Error::FromWindows(kErrorInvalidHandle);
    // Decoded before anything is changed: a bad image leaves the previous configuration and the
    // counter as they were.
    auto decoded = DecodeConfigurationImage(image);
    if (!decoded) return std::move(decoded).error();
    // Counted now because the next line moves the configuration away, and the message is sent only
    // after the lock is released.
    peers = decoded->peers.size();
    info->configuration = std::move(decoded).value();
    ++info->configurations_set;
  }
  log(adapter, Utf8ToUtf16("Configuration set with " + std::to_string(peers) + " peer(s)"));
  return Ok();
}

Status WireGuardDriver::SetAdapterState(WireGuardAdapterHandle adapter, uint32_t state) {
  {
    std::lock_guard lock(mutex_);
    if (auto failure = enter(WireGuardExport::kSetAdapterState)) return *failure;
    AdapterInfo* info = find(adapter);
    if (info == nullptr) return Error::FromWindows(kErrorInvalidHandle);
    // Only 0 (down) and 1 (up) exist; a bad value changes neither the adapter nor the stack.
    if (state > 1) return Error::FromWindows(kErrorInvalidParameter);
    info->state = state;
    if (stack_ != nullptr) {
      // Keeps the stack's view of the interface in step with the adapter, under the same lock.
      stack_->SetOperStatus(info->luid, state == 1 ? kIfOperStatusUp : kIfOperStatusDown);
    }
  }
  log(adapter, state == 1 ? u"Interface up" : u"Interface down");
  return Ok();
}

Result<uint32_t> WireGuardDriver::GetAdapterState(WireGuardAdapterHandle adapter) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(WireGuardExport::kGetAdapterState)) return *failure;
  const AdapterInfo* info = find(adapter);
  // A closed adapter is an error here, not state 0, so a caller can tell "down" from "gone".
  if (info == nullptr) return Error::FromWindows(kErrorInvalidHandle);
  return info->state;
}

}  // namespace orvel::platform::sim
