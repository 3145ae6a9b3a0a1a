// The host runs no Windows commands itself. Host programs that run script
// commands use the simulated adapter (sim/shell_processes.h), which hands
// them to /bin/sh; this one only reports that the calls are not supported.
#include "platform/child_process.h"

namespace orvel::platform {
namespace {

constexpr uint32_t kErrorNotSupported = 50;

Error notSupported() { return Error::FromWindows(kErrorNotSupported); }

class UnsupportedChildProcessApi final : public ChildProcessApi {
 public:
  Result<std::string> GetSystemDirectory() override { return notSupported(); }
  Result<NativeHandle> OpenNulDevice() override { return notSupported(); }
  Result<PipeEnds> CreatePipe() override { return notSupported(); }
  Result<std::vector<std::string>> GetEnvironmentStrings() override { return notSupported(); }
  Result<NativeHandle> CreateProcess(const ChildProcessStart&) override { return notSupported(); }
  Result<size_t> ReadFile(NativeHandle, std::span<char>) override { return notSupported(); }
  void CancelIo(NativeHandle) override {}
  Status WaitForProcess(NativeHandle) override { return notSupported(); }
  Result<uint32_t> GetExitCodeProcess(NativeHandle) override { return notSupported(); }
  void CloseHandle(NativeHandle) override {}
};

}  // namespace

ChildProcessApi& SystemChildProcessApi() {
  static UnsupportedChildProcessApi api;
  return api;
}

}  // namespace orvel::platform
