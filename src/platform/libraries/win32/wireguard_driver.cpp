/*
 * Calls wireguard.dll through addresses bound at run time. Load stores the module, FindExport
 * resolves one export into a table indexed by WireGuardExport, and each call casts its slot back
 * to that export's function type, so they must happen in that order. Log messages travel the other
 * way: the library calls loggerTrampoline, which passes them to the logger held in a process-wide
 * slot.
 */
#include "platform/libraries/wireguard_driver.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>

#include "base/utf.h"
#include "platform/libraries/win32/wireguard_exports.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

namespace abi = win32::wireguard_abi;

// The library calls its logger through a plain function pointer, so the
// current logger lives here, shared with the library's threads. Those
// threads may call it while the process exits, so it is never destroyed.
struct LoggerSlot {
  // Guards the pointer only; it is not held while a logger runs.
  std::mutex mutex;
  std::shared_ptr<const WireGuardLogger> logger;
};

LoggerSlot& loggerSlot() {
  static LoggerSlot* slot = new LoggerSlot;
  return *slot;
}

DWORD CALLBACK loggerTrampoline(int level, DWORD64 timestamp, const wchar_t* message) {
  std::shared_ptr<const WireGuardLogger> logger;
  {
    LoggerSlot& slot = loggerSlot();
    std::lock_guard lock(slot.mutex);
    // Copying the pointer lets the lock go before the logger runs, and keeps a logger that is
    // replaced meanwhile alive until its call returns. A message already under way can therefore
    // still reach the old logger after SetLogger has returned.
    logger = slot.logger;
  }
  // Calling an empty std::function would throw, so installing an empty logger just drops the
  // messages.
  if (logger && *logger && message != nullptr) {
    (*logger)(static_cast<uint32_t>(level), timestamp, win32::AsUtf16(message));
  }
  return 0;
}

class Win32WireGuardLibrary final : public WireGuardLibrary {
 public:
  Status Load(std::string_view name, uint32_t flags) override {
    HMODULE module = LoadLibraryExW(win32::ToWide(name).c_str(), nullptr, flags);
    if (module == nullptr) return win32::LastError();
    module_.store(module);
    return Ok();
  }

  Status FindExport(WireGuardExport which) override {
    // GetProcAddress needs a terminating NUL, which a string_view does not promise.
    const std::string name(WireGuardExportName(which));
    FARPROC address = GetProcAddress(module_.load(), name.c_str());
    if (address == nullptr) return win32::LastError();
    // Reached only on success, so a failed lookup leaves the slot as it was.
    exports_[static_cast<size_t>(which)].store(reinterpret_cast<void*>(address));
    return Ok();
  }

  void SetLogger(WireGuardLogger logger) override {
    {
      LoggerSlot& slot = loggerSlot();
      auto installed = std::make_shared<const WireGuardLogger>(std::move(logger));
      std::lock_guard lock(slot.mutex);
      slot.logger = std::move(installed);
    }
    // The slot is filled first, so the first message already finds its logger. The lock is
    // released by now because the trampoline takes the same mutex, and a message may arrive during
    // this call.
    get<abi::SetLoggerFn>(WireGuardExport::kSetLogger)(&loggerTrampoline);
  }

  Result<WireGuardAdapterHandle> CreateAdapter(std::string_view name, std::string_view tunnel_type,
                                               const AdapterGuid& requested) override {
    GUID guid;
    static_assert(sizeof guid == sizeof requested.bytes);
    // AdapterGuid already holds the bytes in memory order, so a plain copy gives the GUID without
    // swapping.
    std::memcpy(&guid, requested.bytes.data(), sizeof guid);
    abi::AdapterHandle handle = get<abi::CreateAdapterFn>(WireGuardExport::kCreateAdapter)(
        win32::ToWide(name).c_str(), win32::ToWide(tunnel_type).c_str(), &guid);
    if (handle == nullptr) return win32::LastError();
    return reinterpret_cast<WireGuardAdapterHandle>(handle);
  }

  void CloseAdapter(WireGuardAdapterHandle adapter) override {
    get<abi::CloseAdapterFn>(WireGuardExport::kCloseAdapter)(handle(adapter));
  }

  uint64_t GetAdapterLUID(WireGuardAdapterHandle adapter) override {
    // The export returns nothing, so the result stays 0 if it writes no LUID.
    DWORD64 luid = 0;
    get<abi::GetAdapterLUIDFn>(WireGuardExport::kGetAdapterLUID)(handle(adapter), &luid);
    return luid;
  }

  Result<uint32_t> GetRunningDriverVersion() override {
    const DWORD version =
        get<abi::GetRunningDriverVersionFn>(WireGuardExport::kGetRunningDriverVersion)();
    if (version == 0) return win32::LastError();
    return static_cast<uint32_t>(version);
  }

  Status SetAdapterLogging(WireGuardAdapterHandle adapter, uint32_t state) override {
    return boolResult(get<abi::SetAdapterLoggingFn>(WireGuardExport::kSetAdapterLogging)(
        handle(adapter), static_cast<int>(state)));
  }

  Status SetConfiguration(WireGuardAdapterHandle adapter, std::span<const uint8_t> image) override {
    return boolResult(get<abi::SetConfigurationFn>(WireGuardExport::kSetConfiguration)(
        handle(adapter), image.data(), static_cast<DWORD>(image.size())));
  }

  Status SetAdapterState(WireGuardAdapterHandle adapter, uint32_t state) override {
    return boolResult(get<abi::SetAdapterStateFn>(WireGuardExport::kSetAdapterState)(
        handle(adapter), static_cast<int>(state)));
  }

  Result<uint32_t> GetAdapterState(WireGuardAdapterHandle adapter) override {
    int state = 0;
    if (!get<abi::GetAdapterStateFn>(WireGuardExport::kGetAdapterState)(handle(adapter), &state)) {
      return win32::LastError();
    }
    return static_cast<uint32_t>(state);
  }

 private:
  template <typename Function>
  Function get(WireGuardExport which) {
    // The slot is null until FindExport succeeds for `which`. The compiler cannot check this cast:
    // `Function` must be the type declared for that same export.
    return reinterpret_cast<Function>(exports_[static_cast<size_t>(which)].load());
  }

  static abi::AdapterHandle handle(WireGuardAdapterHandle adapter) {
    return reinterpret_cast<abi::AdapterHandle>(adapter);
  }

  static Status boolResult(BOOL ok) {
    // The error has to be read before another Windows call on this thread replaces it.
    if (!ok) return win32::LastError();
    return Ok();
  }

  // Atomic, like the slots below, so one thread can bind while another calls without a lock in
  // this class.
  std::atomic<HMODULE> module_{nullptr};
  // Indexed by the enumerator's value, 0 up to kSetLogger = 8; a new export must raise the count
  // as well, or its index falls outside the array.
  std::array<std::atomic<void*>, kWireGuardExportCount> exports_{};
};

}  // namespace

WireGuardLibrary& SystemWireGuardLibrary() {
  // Never destroyed, like the library it binds: its threads outlive exit.
  static Win32WireGuardLibrary* library = new Win32WireGuardLibrary;
  return *library;
}

}  // namespace orvel::platform
