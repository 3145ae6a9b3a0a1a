#include <windows.h>

#include <cstdio>

#include "platform/process/crash_reports.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform {
namespace {

CrashReportWriter g_writer = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous = nullptr;
bool g_installed = false;

// "module.dll+0x1234" for a code address, or the bare address when no module
// holds it.
void DescribeAddress(const void* address, char* out, size_t room) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH];
  char name[MAX_PATH * 3];
  if (::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module) &&
      ::GetModuleFileNameW(module, path, MAX_PATH) != 0) {
    const wchar_t* base = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
      if (*p == L'\\' || *p == L'/') base = p + 1;
    }
    if (win32::FromWideInto(base, name, sizeof name)) {
      std::snprintf(out, room, "%s+0x%llx", name,
                    static_cast<unsigned long long>(static_cast<const char*>(address) -
                                                    reinterpret_cast<const char*>(module)));
      return;
    }
  }
  std::snprintf(out, room, "%p", address);
}

LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* info) {
  if (g_writer != nullptr && info != nullptr && info->ExceptionRecord != nullptr) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    char where[MAX_PATH * 3 + 32];
    DescribeAddress(record->ExceptionAddress, where, sizeof where);
    char line[sizeof where + 96];
    std::snprintf(line, sizeof line, "Exception 0x%08lx at %p (%s)\n",
                  static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                  where);
    g_writer(line);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
      std::snprintf(line, sizeof line, "Access violation %s address 0x%llx\n",
                    record->ExceptionInformation[0] == 0   ? "reading"
                    : record->ExceptionInformation[0] == 8 ? "executing"
                                                           : "writing",
                    static_cast<unsigned long long>(record->ExceptionInformation[1]));
      g_writer(line);
    }
    g_writer("Stack:\n");
    WriteStackListing(g_writer);
  }
  if (g_previous != nullptr) return g_previous(info);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallCrashReportHandler(CrashReportWriter writer) {
  g_writer = writer;
  if (g_installed) return;
  g_installed = true;
  g_previous = ::SetUnhandledExceptionFilter(ReportUnhandledException);
}

void WriteStackListing(CrashReportWriter writer) {
  void* frames[62];
  const USHORT count = ::RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  for (USHORT i = 0; i < count; ++i) {
    char where[MAX_PATH * 3 + 32];
    DescribeAddress(frames[i], where, sizeof where);
    char line[sizeof where + 16];
    std::snprintf(line, sizeof line, "#%d %s\n", static_cast<int>(i), where);
    writer(line);
  }
}

uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace orvel::platform
