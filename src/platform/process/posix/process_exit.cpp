/*
 * Ends the process with _exit, which skips atexit handlers, static destructors and the flushing of
 * stdio buffers.
 */
#include "platform/process/process_exit.h"

#include <unistd.h>

namespace orvel::platform {
namespace {

class PosixProcessExit final : public ProcessExit {
 public:
  void Exit(uint32_t code) override { ::_exit(static_cast<int>(code)); }
};

}  // namespace

ProcessExit& SystemProcessExit() {
  static PosixProcessExit exit;
  return exit;
}

}  // namespace orvel::platform
