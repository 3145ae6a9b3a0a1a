// Windows: standard handles, and the C runtime's descriptors behind stdout
// and stderr.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "base/error.h"
#include "platform/process/std_handles.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/system_function.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

win32::SystemFunction<decltype(&::SetStdHandle)> set_std_handle{L"kernel32.dll", "SetStdHandle"};

class Win32StdHandles final : public StdHandles {
 public:
  SetStdHandleResult SetStdHandle(int32_t std_handle, uintptr_t handle) override {
    auto function = set_std_handle.Get();
    SetLastError(0);
    if (function(static_cast<DWORD>(std_handle), reinterpret_cast<HANDLE>(handle))) {
      return {true, 0};
    }
    return {false, GetLastError()};
  }

  std::optional<uintptr_t> GetStdHandle(int32_t std_handle) override {
    return reinterpret_cast<uintptr_t>(::GetStdHandle(static_cast<DWORD>(std_handle)));
  }

  Status RedirectRuntimeStreams(uintptr_t handle) override {
    // The runtime gets its own duplicate of the handle for each descriptor,
    // so closing the descriptor made here leaves stdout and stderr working.
    win32::UniqueHandle duplicate;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle), GetCurrentProcess(),
                         duplicate.Put(), 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return win32::LastError();
    }
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(duplicate.Get()), _O_WRONLY | _O_BINARY);
    if (fd < 0) return Error("unable to make a C runtime descriptor for the log file");
    // The descriptor owns the handle now; _close below releases it.
    (void)duplicate.Detach();
    std::fflush(stdout);
    std::fflush(stderr);
    const bool redirected = _dup2(fd, 1) == 0 && _dup2(fd, 2) == 0;
    _close(fd);
    if (!redirected)
      return Error("unable to point the C runtime's stdout and stderr at the log file");
    // _dup2 makes inheritable duplicates; the shared log is this process's
    // own and must not stay open in every child it starts.
    for (int descriptor : {1, 2}) {
      const HANDLE behind = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
      if (!SetHandleInformation(behind, HANDLE_FLAG_INHERIT, 0)) {
        return win32::LastError();
      }
    }
    // Unbuffered, so every write reaches the file at once, in order with the
    // log lines that are written to the file directly.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return Ok();
  }

  Result<size_t> WriteStdOutput(std::string_view bytes) override {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE) return win32::LastError();
    if (output == nullptr) return Error::FromWindows(ERROR_INVALID_HANDLE);
    DWORD done = 0;
    const DWORD ask = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    if (!WriteFile(output, bytes.data(), ask, &done, nullptr)) {
      return win32::LastError();
    }
    return static_cast<size_t>(done);
  }
};

}  // namespace

StdHandles& SystemStdHandles() {
  static Win32StdHandles handles;
  return handles;
}

}  // namespace orvel::platform
