/*
 * Ends the process with a report, which goes first to an optional writer held in an atomic pointer
 * and then to standard error.
 */
#include "base/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvel {
namespace {

std::atomic<FatalReportWriter> g_report_writer{nullptr};

}  // namespace

void SetFatalReportWriter(FatalReportWriter writer) {
  g_report_writer.store(writer, std::memory_order_release);
}

void Fatal(std::string_view message, int exit_code) {
  std::string report = "fatal error: ";
  report += message;
  report += '\n';
  if (FatalReportWriter writer = g_report_writer.load(std::memory_order_acquire)) {
    writer(report);
  }
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  // `_Exit` runs no destructors or atexit handlers, hence the explicit flush above.
  std::_Exit(exit_code);
}

}  // namespace orvel
