/*
 * Opens processes by id and reads their exit codes through Win32; the handle travels as an opaque
 * NativeHandle that the caller passes back for queries and finally gives to CloseHandle.
 */
#include "platform/process/process_query.h"

#include <windows.h>

#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

class Win32ProcessQuery final : public ProcessQuery {
 public:
  Result<NativeHandle> OpenProcess(uint32_t process_id) override {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return win32::LastError();
    return reinterpret_cast<NativeHandle>(process);
  }
  Result<uint32_t> GetExitCodeProcess(NativeHandle process) override {
    DWORD code = 0;
    // A process that is still running also succeeds here, with STILL_ACTIVE (259) as its code.
    if (!::GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &code)) return win32::LastError();
    return static_cast<uint32_t>(code);
  }
  void CloseHandle(NativeHandle process) override {
    ::CloseHandle(reinterpret_cast<HANDLE>(process));
  }
};

}  // namespace

ProcessQuery& SystemProcessQuery() {
  static Win32ProcessQuery query;
  return query;
}

}  // namespace orvel::platform
