// The process-exit port: ending this process at once with an exit code,
// without running anything else (TerminateProcess on the current process;
// _exit on Linux, where only the low 8 bits of the code survive).
#pragma once

#include <cstdint>

namespace orvel::platform {

class ProcessExit {
 public:
  virtual ~ProcessExit() = default;
  // Does not return on a real system.
  virtual void Exit(uint32_t code) = 0;
};

// The operating system's; lives for the whole process.
ProcessExit& SystemProcessExit();

}  // namespace orvel::platform
