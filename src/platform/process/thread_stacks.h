// The thread-stack port: a text dump of the stacks of every thread of this
// process, for a process that is about to be ended because it hangs. On
// Windows: the thread list from a toolhelp snapshot, each other thread
// suspended while StackWalk64 walks it, frames named by dbghelp's symbols
// or as module+offset. On Linux: every thread of /proc/self/task by name,
// with the frames of the calling thread (others cannot be walked from
// outside without stopping them).
#pragma once

#include <string>

namespace orvel::platform {

class ThreadStacks {
 public:
  virtual ~ThreadStacks() = default;
  // The whole dump, collected once: every thread is stopped and walked a
  // single time. May hang when a stopped thread holds a lock the walk
  // needs, so callers bound the wait for it.
  virtual std::string DumpAllThreads() = 0;
};

// The operating system's; lives for the whole process.
ThreadStacks& SystemThreadStacks();

}  // namespace orvel::platform
