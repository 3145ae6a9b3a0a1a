// The crash-report port: the system's last-chance handler for a crashing
// process, and a listing of the calling thread's stack. A report is written
// line by line through a plain function, because it runs while the process
// is failing: no allocation, no locks, only fixed buffers.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvel::platform {

// Receives one line of a report at a time, line feed included.
using CrashReportWriter = void (*)(std::string_view line);

// Installs the handler for crashes: an unhandled-exception filter
// (SetUnhandledExceptionFilter) on Windows, handlers for the fatal signals
// on Linux. It writes the exception code or signal, the faulting address
// with its module and offset, and a stack listing through `writer`, then
// lets the crash take its usual course (the previous filter on Windows, the
// default action of the signal on Linux). Later calls replace the writer.
void InstallCrashReportHandler(CrashReportWriter writer);

// Writes the calling thread's stack, one frame a line as
// "#0 module+0xoffset\n" (CaptureStackBackTrace on Windows, backtrace on
// Linux), leaving out this function itself.
void WriteStackListing(CrashReportWriter writer);

// The operating system's id of the calling thread (GetCurrentThreadId on
// Windows, gettid on Linux): never 0, allocates nothing and is safe in a
// crash handler, unlike a thread_local, which MinGW emulates with storage
// it allocates on a thread's first use.
uint64_t CurrentThreadId();

}  // namespace orvel::platform
