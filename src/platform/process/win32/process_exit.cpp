#include "platform/process/process_exit.h"

#include <windows.h>

namespace orvel::platform {
namespace {

// TerminateProcess rather than ExitProcess: a process that hangs may hold
// the loader lock, and ExitProcess would wait for it in the DLL detach
// notifications.
class Win32ProcessExit final : public ProcessExit {
 public:
  void Exit(uint32_t code) override { ::TerminateProcess(::GetCurrentProcess(), code); }
};

}  // namespace

ProcessExit& SystemProcessExit() {
  static Win32ProcessExit exit;
  return exit;
}

}  // namespace orvel::platform
