/*
 * Builds a text dump of the process's threads, listed from /proc/self/task in order of thread id.
 * Only the calling thread gets real frames, because backtrace walks the stack it runs on; the
 * others get their name and a placeholder line.
 */
#include "platform/process/thread_stacks.h"

#include <dirent.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/format.h"

namespace orvel::platform {
namespace {

// If the thread has ended since it was listed, the read fails and the name is empty.
std::string threadName(const std::string& tid) {
  std::ifstream comm("/proc/self/task/" + tid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

class PosixThreadStacks final : public ThreadStacks {
 public:
  std::string DumpAllThreads() override {
    std::string dump;
    const std::string self = std::to_string(::syscall(SYS_gettid));
    std::vector<std::string> tids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
      while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') tids.emplace_back(entry->d_name);
      }
      ::closedir(tasks);
    }
    // Compares as numbers, since as text "1000" would sort before "999".
    std::sort(tids.begin(), tids.end(), [](const std::string& a, const std::string& b) {
      return std::stol(a) < std::stol(b);
    });
    for (const std::string& tid : tids) {
      dump += Sprintf("thread %s (%s):\n", tid, threadName(tid));
      if (tid != self) {
        dump += "\t(stack not available)\n\n";
        continue;
      }
      void* frames[64];
      const int count = ::backtrace(frames, 64);
      char** names = ::backtrace_symbols(frames, count);
      // Frame 0 is this method itself, so it is left out.
      for (int i = 1; i < count; ++i) {
        dump += "\t";
        dump += names != nullptr ? names[i] : Sprintf("%x", reinterpret_cast<uintptr_t>(frames[i]));
        dump += "\n";
      }
      // backtrace_symbols returns one block holding the strings too, so it is freed once, after
      // the loop.
      std::free(names);
      dump += "\n";
    }
    return dump;
  }
};

}  // namespace

ThreadStacks& SystemThreadStacks() {
  static PosixThreadStacks stacks;
  return stacks;
}

}  // namespace orvel::platform
