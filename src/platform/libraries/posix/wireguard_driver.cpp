// There is no WireGuardNT on Linux: loading the library fails the way
// Windows reports a missing DLL, and nothing else is ever reached.
#include "platform/libraries/wireguard_driver.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

// Keeps no state. The calls that can report failure do so even after a failed Load, so a caller
// that carries on gets an error and not a made-up adapter.
class PosixWireGuardLibrary final : public WireGuardLibrary {
 public:
  Status Load(std::string_view, uint32_t) override { return Error::FromWindows(kErrorModNotFound); }
  // The one method with a different code: it answers as GetProcAddress does for a missing export,
  // while the other failing calls report the missing module.
  Status FindExport(WireGuardExport) override { return Error::FromWindows(kErrorProcNotFound); }
  // The logger is dropped and never called.
  void SetLogger(WireGuardLogger) override {}
  Result<WireGuardAdapterHandle> CreateAdapter(std::string_view, std::string_view,
                                               const AdapterGuid&) override {
    return Error::FromWindows(kErrorModNotFound);
  }
  void CloseAdapter(WireGuardAdapterHandle) override {}
  // There is no way to report an error here, so 0 stands for "no adapter".
  uint64_t GetAdapterLUID(WireGuardAdapterHandle) override { return 0; }
  Result<uint32_t> GetRunningDriverVersion() override {
    return Error::FromWindows(kErrorModNotFound);
  }
  Status SetAdapterLogging(WireGuardAdapterHandle, uint32_t) override {
    return Error::FromWindows(kErrorModNotFound);
  }
  Status SetConfiguration(WireGuardAdapterHandle, std::span<const uint8_t>) override {
    return Error::FromWindows(kErrorModNotFound);
  }
  Status SetAdapterState(WireGuardAdapterHandle, uint32_t) override {
    return Error::FromWindows(kErrorModNotFound);
  }
  Result<uint32_t> GetAdapterState(WireGuardAdapterHandle) override {
    return Error::FromWindows(kErrorModNotFound);
  }
};

}  // namespace

// Built on the first call and shared by all callers, which is harmless as it holds no data.
WireGuardLibrary& SystemWireGuardLibrary() {
  static PosixWireGuardLibrary library;
  return library;
}

}  // namespace orvel::platform
