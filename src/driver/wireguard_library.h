// The tunnel's interface to the WireGuardNT driver, through its library
// wireguard.dll. The library is loaded on first use and never unloaded; an
// adapter exists for as long as its `Adapter` object.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "base/result.h"
#include "driver/driver_log.h"
#include "platform/libraries/wireguard_driver.h"

namespace orvel::driver {

inline constexpr std::string_view kLibraryName = "wireguard.dll";
// LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32: the
// copy beside the executable, else the system's, never the current
// directory or PATH.
inline constexpr uint32_t kLoadLibraryFlags = 0xA00;

inline constexpr uint32_t kAdapterStateDown = 0;
inline constexpr uint32_t kAdapterStateUp = 1;
inline constexpr uint32_t kAdapterLogOff = 0;
inline constexpr uint32_t kAdapterLogOn = 1;

class Adapter;

// One loaded (or not yet loaded) library. Loading, the logger registration
// and each export's lookup happen once, on first use; failing at any of them
// ends the process, because the tunnel cannot work without the driver.
class Library {
 public:
  explicit Library(platform::WireGuardLibrary& port, DriverLogTarget log_target = RingLogTarget());
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // A new adapter; the driver may give it another GUID than the one asked
  // for if that one is taken.
  Result<std::unique_ptr<Adapter>> CreateAdapter(std::string_view name,
                                                 std::string_view tunnel_type,
                                                 const platform::AdapterGuid& requested);

  // The running driver's version, major << 16 | minor.
  Result<uint32_t> RunningVersion();

 private:
  friend class Adapter;

  // The port, with the library loaded and `which` found.
  platform::WireGuardLibrary& bind(platform::WireGuardExport which);
  void ensureLoaded();

  platform::WireGuardLibrary& port_;
  const DriverLogTarget log_target_;
  std::mutex mutex_;
  std::atomic<bool> loaded_{false};
  std::array<std::atomic<bool>, platform::kWireGuardExportCount> found_{};
};

// The library of this process (the system's wireguard.dll).
Library& ProcessLibrary();

Result<std::unique_ptr<Adapter>> CreateAdapter(std::string_view name, std::string_view tunnel_type,
                                               const platform::AdapterGuid& requested);
Result<uint32_t> RunningVersion();

// One adapter of the driver. Destroying it without Close closes it.
class Adapter {
 public:
  Adapter(Library& library, platform::WireGuardAdapterHandle handle);
  ~Adapter();
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // Releases the adapter; later calls do nothing.
  void Close();

  // The adapter's network interface LUID.
  uint64_t LUID();
  Status SetLogging(uint32_t state);
  // Applies a driver configuration image.
  Status SetConfiguration(std::span<const uint8_t> image);
  Status SetAdapterState(uint32_t state);
  Result<uint32_t> AdapterState();

  platform::WireGuardAdapterHandle Handle() const { return handle_; }

 private:
  Library& library_;
  platform::WireGuardAdapterHandle handle_;
};

}  // namespace orvel::driver
