// Child processes for the simulated Windows: the system's command
// interpreter ("<system directory>\cmd.exe" with "cmd /c COMMAND") is played
// by /bin/sh -c COMMAND, with real pipes and processes, so script hooks do
// something visible on Linux. Other executables are not found (error 2).
// Every call passes through an optional CallFaults under its Windows name.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "platform/process/child_process.h"
#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

class ShellProcesses final : public ChildProcessApi {
 public:
  explicit ShellProcesses(CallFaults* faults = nullptr) : faults_(faults) {}
  ~ShellProcesses() override;

  std::string system_directory = "C:\\Windows\\system32";

  // The last start that reached CreateProcessW.
  std::optional<ChildProcessStart> LastStart() const;
  // Handles created and not yet closed.
  size_t OpenHandles() const;
  // Processes started that have not ended yet.
  size_t RunningProcesses() const;

  Result<std::string> GetSystemDirectory() override;
  Result<NativeHandle> OpenNulDevice() override;
  Result<PipeEnds> CreatePipe() override;
  Result<std::vector<std::string>> GetEnvironmentStrings() override;
  Result<NativeHandle> CreateProcess(const ChildProcessStart& start) override;
  Result<size_t> ReadFile(NativeHandle file, std::span<char> buffer) override;
  void CancelIo(NativeHandle file) override;
  Status WaitForProcess(NativeHandle process) override;
  Result<uint32_t> GetExitCodeProcess(NativeHandle process) override;
  void CloseHandle(NativeHandle handle) override;

 private:
  struct Object {
    int fd = -1;         // a file or pipe end
    int cancel_fd = -1;  // read ends: written by CancelIo
    int pid = -1;        // a process
    std::optional<uint32_t> exit_code;
  };
  std::optional<Error> enter(std::string_view call);
  NativeHandle add(Object object);
  std::optional<Object> find(NativeHandle handle) const;

  CallFaults* faults_;
  mutable std::mutex mutex_;
  std::map<NativeHandle, Object> objects_;
  NativeHandle next_ = 0x104;
  std::optional<ChildProcessStart> last_start_;
  std::vector<int> unwaited_;
};

}  // namespace orvel::platform::sim
