// The child-process port: what it takes to run one command with its output
// caught in a pipe. Each method stands for one Windows call
// (GetSystemDirectoryW, CreateFileW of "NUL", CreatePipe,
// GetEnvironmentStringsW, CreateProcessW, ReadFile, WaitForSingleObject,
// GetExitCodeProcess, CancelIoEx, CloseHandle).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files/file_mapping.h"
#include "platform/windows_errors.h"

namespace orvel::platform {

// ERROR_BROKEN_PIPE: every writer of a pipe has closed it (end of input).
// ERROR_OPERATION_ABORTED: a read was cancelled with CancelIoEx.

struct PipeEnds {
  NativeHandle read = kNoHandle;   // not inheritable
  NativeHandle write = kNoHandle;  // inheritable, for the child
};

struct ChildProcessStart {
  std::string application;  // full path of the executable
  std::string command_line;
  // "NAME=value" entries, in order; the child gets exactly these.
  std::vector<std::string> environment;
  NativeHandle std_input = kNoHandle;
  NativeHandle std_output = kNoHandle;
  NativeHandle std_error = kNoHandle;
  bool hide_window = true;
};

class ChildProcessApi {
 public:
  virtual ~ChildProcessApi() = default;

  // GetSystemDirectoryW.
  virtual Result<std::string> GetSystemDirectory() = 0;

  // CreateFileW("NUL", GENERIC_READ | GENERIC_WRITE, shared for reading and
  // writing, inheritable, OPEN_EXISTING).
  virtual Result<NativeHandle> OpenNulDevice() = 0;

  // CreatePipe with an inheritable write end (SetHandleInformation keeps
  // the read end to this process).
  virtual Result<PipeEnds> CreatePipe() = 0;

  // GetEnvironmentStringsW: this process's environment, one entry each.
  virtual Result<std::vector<std::string>> GetEnvironmentStrings() = 0;

  // CreateProcessW(application, command_line, inherit handles,
  // CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment,
  // standard handles from `start`, SW_HIDE when `hide_window`), with a
  // PROC_THREAD_ATTRIBUTE_HANDLE_LIST of the three standard handles (each
  // once), so the child inherits those and no other handle. The thread
  // handle is closed at once; the process handle is returned.
  virtual Result<NativeHandle> CreateProcess(const ChildProcessStart& start) = 0;

  // ReadFile into `buffer`. 0 bytes or kErrorBrokenPipe mean end of input;
  // kErrorOperationAborted means CancelIoEx ended the read.
  virtual Result<size_t> ReadFile(NativeHandle file, std::span<char> buffer) = 0;

  // CancelIoEx(file, nullptr): ends a read another thread waits in.
  virtual void CancelIo(NativeHandle file) = 0;

  // WaitForSingleObject(process, INFINITE).
  virtual Status WaitForProcess(NativeHandle process) = 0;

  // GetExitCodeProcess.
  virtual Result<uint32_t> GetExitCodeProcess(NativeHandle process) = 0;

  // CloseHandle.
  virtual void CloseHandle(NativeHandle handle) = 0;
};

// The operating system's calls; lives for the whole process.
ChildProcessApi& SystemChildProcessApi();

// Closes a handle of the port when it goes out of scope.
class ChildHandle {
 public:
  ChildHandle(ChildProcessApi& api, NativeHandle handle) : api_(&api), handle_(handle) {}
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;
  ~ChildHandle() { Close(); }

  NativeHandle Get() const { return handle_; }
  void Close() {
    if (handle_ != kNoHandle) api_->CloseHandle(handle_);
    handle_ = kNoHandle;
  }

 private:
  ChildProcessApi* api_;
  NativeHandle handle_;
};

}  // namespace orvel::platform
