// The host runs no Windows commands itself. Host programs that run script
// commands use the simulated adapter (sim/shell_processes.h), which hands
// them to /bin/sh; this one only reports that the calls are not supported.
#include "platform/process/child_process.h"
#include "platform/posix/posix_errors.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

class UnsupportedChildProcessApi final : public ChildProcessApi {
 public:
  Result<std::string> GetSystemDirectory() override { return posix::NotSupported(); }
  Result<NativeHandle> OpenNulDevice() override { return posix::NotSupported(); }
  Result<PipeEnds> CreatePipe() override { return posix::NotSupported(); }
  Result<std::vector<std::string>> GetEnvironmentStrings() override {
    return posix::NotSupported();
  }
  Result<NativeHandle> CreateProcess(const ChildProcessStart&) override {
    return posix::NotSupported();
  }
  Result<size_t> ReadFile(NativeHandle, std::span<char>) override { return posix::NotSupported(); }
  void CancelIo(NativeHandle) override {}
  Status WaitForProcess(NativeHandle) override { return posix::NotSupported(); }
  Result<uint32_t> GetExitCodeProcess(NativeHandle) override { return posix::NotSupported(); }
  void CloseHandle(NativeHandle) override {}
};

}  // namespace

ChildProcessApi& SystemChildProcessApi() {
  static UnsupportedChildProcessApi api;
  return api;
}

}  // namespace orvel::platform
