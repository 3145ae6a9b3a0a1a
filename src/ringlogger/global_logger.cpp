#include "ringlogger/global_logger.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "base/fatal.h"
#include "base/logger.h"
#include "platform/process/crash_reports.h"

namespace orvel::ringlogger {
namespace {

std::mutex g_init_mutex;
std::atomic<Ringlogger*> g_logger{nullptr};
lineAccumulator g_accumulator;

void writeCrashLine(std::string_view line) { globalWrite(line); }

void writeFatalReport(std::string_view report) { globalWrite(report); }

// Replaces the runtime's own "terminate called ..." report on standard error
// with one in the log, then ends the process as terminate would.
[[noreturn]] void reportTerminate() {
  globalWrite("fatal error: terminate called");
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      globalWrite(" after throwing an exception: ");
      globalWrite(e.what());
    } catch (...) {
      globalWrite(" after throwing an exception of unknown type");
    }
  }
  globalWrite("\n");
  globalWrite("Stack:\n");
  platform::WriteStackListing(writeCrashLine);
  // The report is complete; the abort that follows needs no second one.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// How often a writer yields to a thread that holds the buffer before it
// writes around it: far longer than any write takes.
constexpr int kBufferWaitTurns = 100'000;

}  // namespace

void lineAccumulator::writeUnbuffered(std::string_view bytes, Sink sink) {
  while (!bytes.empty()) {
    const size_t take = bytes.size() < kCapacity ? bytes.size() : kCapacity;
    sink.write(sink.context, bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
}

size_t lineAccumulator::Write(std::string_view bytes, Ringlogger* logger) {
  if (logger == nullptr) return Write(bytes, Sink{[](void*, std::string_view) {}, nullptr});
  return Write(bytes, Sink{[](void* context, std::string_view record) {
                             (void)static_cast<Ringlogger*>(context)->Write(record);
                           },
                           logger});
}

size_t lineAccumulator::Write(std::string_view bytes, Sink sink) {
  const size_t given = bytes.size();
  const uint64_t self = platform::CurrentThreadId();
  if (owner_.load(std::memory_order_relaxed) == self) {
    writeUnbuffered(bytes, sink);
    return given;
  }
  uint64_t expected = 0;
  for (int turn = 0; !owner_.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                                   std::memory_order_relaxed);
       ++turn) {
    if (turn == kBufferWaitTurns) {
      writeUnbuffered(bytes, sink);
      return given;
    }
    expected = 0;
    std::this_thread::yield();
  }
  while (!bytes.empty()) {
    const size_t room = kCapacity - fill_;
    const size_t take = bytes.size() < room ? bytes.size() : room;
    const bool line_feed = std::memchr(bytes.data(), '\n', take) != nullptr;
    std::memcpy(buffer_ + fill_, bytes.data(), take);
    fill_ += take;
    bytes.remove_prefix(take);
    if (line_feed || !bytes.empty()) {
      sink.write(sink.context, std::string_view(buffer_, fill_));
      fill_ = 0;
    }
  }
  owner_.store(0, std::memory_order_release);
  return given;
}

size_t globalWrite(std::string_view bytes) {
  return g_accumulator.Write(bytes, g_logger.load(std::memory_order_acquire));
}

Ringlogger* GlobalLogger() { return g_logger.load(std::memory_order_acquire); }

Status InitGlobalLogger(std::string_view file_name, std::string_view tag) {
  std::lock_guard lock(g_init_mutex);
  if (g_logger.load() != nullptr) return Ok();
  Result<std::unique_ptr<Ringlogger>> created = NewRinglogger(file_name, tag);
  if (!created.ok()) return created.error();
  // Kept until the process ends; the system releases the view, mapping and
  // file then.
  Ringlogger* logger = std::move(created).value().release();
  g_logger.store(logger, std::memory_order_release);

  // With an output set, the process logger hands over prefix and message
  // without its own date and time: the record carries the time.
  ProcessLogger::Get().SetOutput(
      [logger](std::string_view message) { (void)logger->Write(message); });

  std::set_terminate(reportTerminate);
  platform::InstallCrashReportHandler(writeCrashLine);
  SetFatalReportWriter(writeFatalReport);
  return Ok();
}

}  // namespace orvel::ringlogger
