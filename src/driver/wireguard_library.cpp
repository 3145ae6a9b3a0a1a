/*
 * Loads the driver library on first use and hands out adapters that close themselves. A call
 * passes through Library::bind, which makes sure the library is loaded and the wanted export is
 * found before it returns the port to call. Load failures and missing exports end the process,
 * while errors from the driver's own calls go back to the caller. Adapter keeps a reference to its
 * Library, so the Library must outlive it.
 */
#include "driver/wireguard_library.h"

#include "base/fatal.h"
#include "base/format.h"

namespace orvel::driver {

Library::Library(platform::WireGuardLibrary& port, DriverLogTarget log_target)
    : port_(port), log_target_(std::move(log_target)) {}

void Library::ensureLoaded() {
  if (loaded_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  // Another thread may have finished loading while this one waited for the lock.
  if (loaded_.load(std::memory_order_relaxed)) return;
  if (Status status = port_.Load(kLibraryName, kLoadLibraryFlags); !status.ok()) {
    const Error cause = Errorf("Unable to load library: %w", status.error());
    Fatal(Sprintf("Error loading %v DLL: %w", kLibraryName, cause));
  }
  // The driver's messages are wanted from the first call on.
  const auto set_logger = platform::WireGuardExport::kSetLogger;
  if (Status status = port_.FindExport(set_logger); !status.ok()) {
    Fatal(Sprintf("Error getting %v address: %w", platform::WireGuardExportName(set_logger),
                  status.error()));
  }
  found_[static_cast<size_t>(set_logger)].store(true, std::memory_order_release);
  // The callback holds its own copy of the target and so does not reach back into this Library.
  port_.SetLogger(
      [target = log_target_](uint32_t, uint64_t timestamp, std::u16string_view message) {
        LogDriverMessage(target, timestamp, message);
      });
  // Set last: a thread that sees true on the lock-free check skips everything above, so the export
  // and the logger must be in place by then.
  loaded_.store(true, std::memory_order_release);
}

platform::WireGuardLibrary& Library::bind(platform::WireGuardExport which) {
  // Must come before the lock below, since ensureLoaded takes the same mutex_ itself.
  ensureLoaded();
  auto& found = found_[static_cast<size_t>(which)];
  if (found.load(std::memory_order_acquire)) return port_;
  std::lock_guard lock(mutex_);
  // Checked again under the lock, so threads racing for one export look it up once.
  if (!found.load(std::memory_order_relaxed)) {
    if (Status status = port_.FindExport(which); !status.ok()) {
      Fatal(Sprintf("Error getting %v address: %w", platform::WireGuardExportName(which),
                    status.error()));
    }
    found.store(true, std::memory_order_release);
  }
  return port_;
}

Result<std::unique_ptr<Adapter>> Library::CreateAdapter(std::string_view name,
                                                        std::string_view tunnel_type,
                                                        const platform::AdapterGuid& requested) {
  auto handle =
      bind(platform::WireGuardExport::kCreateAdapter).CreateAdapter(name, tunnel_type, requested);
  if (!handle) return std::move(handle).error();
  return std::make_unique<Adapter>(*this, *handle);
}

Result<uint32_t> Library::RunningVersion() {
  return bind(platform::WireGuardExport::kGetRunningDriverVersion).GetRunningDriverVersion();
}

// Built on the first call; C++ makes the initialisation of a static local thread-safe.
Library& ProcessLibrary() {
  // Never destroyed: the driver library's threads may call back into it
  // while the process exits.
  static Library* library = new Library(platform::SystemWireGuardLibrary(), RingLogTarget());
  return *library;
}

Result<std::unique_ptr<Adapter>> CreateAdapter(std::string_view name, std::string_view tunnel_type,
                                               const platform::AdapterGuid& requested) {
  return ProcessLibrary().CreateAdapter(name, tunnel_type, requested);
}

Result<uint32_t> RunningVersion() { return ProcessLibrary().RunningVersion(); }

Adapter::Adapter(Library& library, platform::WireGuardAdapterHandle handle)
    : library_(library), handle_(handle) {}

Adapter::~Adapter() { Close(); }

void Adapter::Close() {
  // A handle of 0 means closed. Close sets it, so a second Close or the destructor after it does
  // nothing.
  if (handle_ == 0) return;
  library_.bind(platform::WireGuardExport::kCloseAdapter).CloseAdapter(handle_);
  handle_ = 0;
}

uint64_t Adapter::LUID() {
  return library_.bind(platform::WireGuardExport::kGetAdapterLUID).GetAdapterLUID(handle_);
}

Status Adapter::SetLogging(uint32_t state) {
  return library_.bind(platform::WireGuardExport::kSetAdapterLogging)
      .SetAdapterLogging(handle_, state);
}

Status Adapter::SetConfiguration(std::span<const uint8_t> image) {
  return library_.bind(platform::WireGuardExport::kSetConfiguration)
      .SetConfiguration(handle_, image);
}

Status Adapter::SetAdapterState(uint32_t state) {
  return library_.bind(platform::WireGuardExport::kSetAdapterState).SetAdapterState(handle_, state);
}

Result<uint32_t> Adapter::AdapterState() {
  return library_.bind(platform::WireGuardExport::kGetAdapterState).GetAdapterState(handle_);
}

}  // namespace orvel::driver
