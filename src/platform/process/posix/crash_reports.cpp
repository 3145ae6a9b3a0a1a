// Linux: fatal signals stand in for Windows' unhandled exceptions. The
// report is best effort: backtrace and dladdr are not strictly safe in a
// signal handler, but the process is ending anyway.
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "platform/process/crash_reports.h"

namespace orvel::platform {
namespace {

CrashReportWriter g_writer = nullptr;
bool g_installed = false;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void DescribeAddress(const void* address, char* out, size_t room) {
  Dl_info info{};
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
    const char* base = strrchr(info.dli_fname, '/');
    base = base != nullptr ? base + 1 : info.dli_fname;
    std::snprintf(out, room, "%s+0x%llx", base,
                  static_cast<unsigned long long>(static_cast<const char*>(address) -
                                                  static_cast<const char*>(info.dli_fbase)));
    return;
  }
  std::snprintf(out, room, "%p", address);
}

void ReportSignal(int signal, siginfo_t* info, void*) {
  if (g_writer != nullptr) {
    char where[512];
    DescribeAddress(info != nullptr ? info->si_addr : nullptr, where, sizeof where);
    char line[sizeof where + 128];
    std::snprintf(line, sizeof line, "Signal %d (%s) at %s\n", signal, strsignal(signal), where);
    g_writer(line);
    g_writer("Stack:\n");
    WriteStackListing(g_writer);
  }
  // The handler was reset to the default action on entry; raising the
  // signal again ends the process the usual way once this handler returns.
  raise(signal);
}

}  // namespace

void InstallCrashReportHandler(CrashReportWriter writer) {
  g_writer = writer;
  if (g_installed) return;
  g_installed = true;
  // The first backtrace loads the unwinder; do it now rather than in a
  // crashing process.
  void* warm_up[1];
  backtrace(warm_up, 1);
  struct sigaction action {};
  action.sa_sigaction = ReportSignal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

void WriteStackListing(CrashReportWriter writer) {
  void* frames[64];
  const int count = backtrace(frames, 64);
  for (int i = 1; i < count; ++i) {
    char where[512];
    DescribeAddress(frames[i], where, sizeof where);
    char line[sizeof where + 16];
    std::snprintf(line, sizeof line, "#%d %s\n", static_cast<int>(i - 1), where);
    writer(line);
  }
}

// The system call itself: glibc's gettid wrapper is newer than some
// systems this builds on.
uint64_t CurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

}  // namespace orvel::platform
