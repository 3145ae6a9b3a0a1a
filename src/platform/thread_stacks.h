// The thread-stack port: a text dump of the stacks of every thread of this
// process, for a process that is about to be ended because it hangs. On
// Windows: the thread list from a toolhelp snapshot, each other thread
// suspended while StackWalk64 walks it, frames named by dbghelp's symbols
// or as module+offset. On Linux: every thread of /proc/self/task by name,
// with the frames of the calling thread (others cannot be walked from
// outside without stopping them).
#pragma once

#include <cstddef>
#include <span>

namespace orvel::platform {

class ThreadStacks {
 public:
  virtual ~ThreadStacks() = default;
  // Writes as much of the dump as fits into `buffer` and returns the number
  // of bytes written; a result equal to the buffer's size means the dump
  // may have been cut, and the caller tries again with a larger buffer.
  virtual size_t DumpAllThreads(std::span<char> buffer) = 0;
};

// The operating system's; lives for the whole process.
ThreadStacks& SystemThreadStacks();

}  // namespace orvel::platform
