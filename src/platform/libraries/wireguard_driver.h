// The WireGuardNT library port: loading wireguard.dll, finding its exports
// and calling them. Which export is looked up when, the lock around loading
// and the fatal reports are decided by the caller (driver/); this port only
// makes the calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace orvel::platform {

// A GUID as its 16 bytes in memory order (Data1, Data2 and Data3
// little-endian, then Data4).
struct AdapterGuid {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const AdapterGuid&, const AdapterGuid&) = default;
};

// An adapter handle of the library; 0 is no adapter.
using WireGuardAdapterHandle = uintptr_t;

enum class WireGuardExport {
  kCreateAdapter,
  kCloseAdapter,
  kGetAdapterLUID,
  kGetRunningDriverVersion,
  kSetAdapterLogging,
  kSetConfiguration,
  kSetAdapterState,
  kGetAdapterState,
  kSetLogger,
};
inline constexpr size_t kWireGuardExportCount = 9;

// The export's name in the library, e.g. "WireGuardCreateAdapter".
std::string_view WireGuardExportName(WireGuardExport which);

// Called on the library's own threads: level, time stamp in 100 ns units
// since 1601-01-01 UTC, message.
using WireGuardLogger =
    std::function<void(uint32_t level, uint64_t timestamp, std::u16string_view message)>;

class WireGuardLibrary {
 public:
  virtual ~WireGuardLibrary() = default;

  // LoadLibraryExW(name, nullptr, flags). The library stays loaded for the
  // life of the process.
  virtual Status Load(std::string_view name, uint32_t flags) = 0;

  // GetProcAddress(library, WireGuardExportName(which)); afterwards the
  // export can be called.
  virtual Status FindExport(WireGuardExport which) = 0;

  // Each call below needs its export found first.

  // WireGuardSetLogger(callback); `logger` replaces any earlier one.
  virtual void SetLogger(WireGuardLogger logger) = 0;
  // WireGuardCreateAdapter(name, tunnel_type, &requested); a null handle
  // gives the thread's last error.
  virtual Result<WireGuardAdapterHandle> CreateAdapter(std::string_view name,
                                                       std::string_view tunnel_type,
                                                       const AdapterGuid& requested) = 0;
  // WireGuardCloseAdapter(adapter).
  virtual void CloseAdapter(WireGuardAdapterHandle adapter) = 0;
  // WireGuardGetAdapterLUID(adapter, &luid).
  virtual uint64_t GetAdapterLUID(WireGuardAdapterHandle adapter) = 0;
  // WireGuardGetRunningDriverVersion(); 0 gives the thread's last error.
  virtual Result<uint32_t> GetRunningDriverVersion() = 0;
  // WireGuardSetAdapterLogging(adapter, state).
  virtual Status SetAdapterLogging(WireGuardAdapterHandle adapter, uint32_t state) = 0;
  // WireGuardSetConfiguration(adapter, image, size).
  virtual Status SetConfiguration(WireGuardAdapterHandle adapter,
                                  std::span<const uint8_t> image) = 0;
  // WireGuardSetAdapterState(adapter, state).
  virtual Status SetAdapterState(WireGuardAdapterHandle adapter, uint32_t state) = 0;
  // WireGuardGetAdapterState(adapter, &state).
  virtual Result<uint32_t> GetAdapterState(WireGuardAdapterHandle adapter) = 0;
};

// The library of the operating system (wireguard.dll on Windows; on other
// systems every load fails with ERROR_MOD_NOT_FOUND). Lives for the whole
// process.
WireGuardLibrary& SystemWireGuardLibrary();

}  // namespace orvel::platform
