#include "ringlog_tool.h"

#include <chrono>
#include <cstring>

#include "base/format.h"
#include "ringlogger/read_only.h"
#include "ringlogger/record_text.h"

namespace orvel::ringlog_tool {
namespace {

using ringlogger::kMaxLines;
using ringlogger::logLine;
using ringlogger::logMem;

constexpr std::chrono::milliseconds kPollInterval{100};
// A record still unfinished after this many polls has lost its writer (or
// was finished with time 0); it is passed over, never printed.
constexpr int kPollsBeforeSkipping = 20;

void Print(ringlogger::ByteSink& sink, const std::string& text) { (void)sink.Write(text); }

// Prints the records from `cursor` up to the live counter as each one
// completes, polling the counter, until `stop` is set.
int follow(const ringlogger::Ringlogger& logger, uint32_t cursor, const ToolEnv& env) {
  const logMem* live = logger.mapped();
  // The reader only loads; the atomic view of a read-only mapping is still
  // a plain load of the shared word.
  auto load_index = [&] {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(live->nextIndex)).load();
  };
  int stalled_polls = 0;
  char text[ringlogger::kRecordTextRoom];
  while (!env.stop->load()) {
    const uint32_t next = load_index();
    // Records more than a ring behind have been overwritten already.
    if (next - cursor > kMaxLines) cursor = next - kMaxLines;
    while (cursor != next) {
      const logLine& record = live->lines[cursor % kMaxLines];
      std::atomic_ref<int64_t> time(const_cast<int64_t&>(record.timeNs));
      const int64_t before = time.load();
      const char first =
          std::atomic_ref<char>(const_cast<char&>(record.line[0])).load(std::memory_order_acquire);
      if (before == 0 || first == '\0') {
        if (stalled_polls < kPollsBeforeSkipping) break;
        ++cursor;
        stalled_polls = 0;
        continue;
      }
      logLine copy;
      std::memcpy(copy.line, record.line, sizeof copy.line);
      copy.timeNs = before;
      // A writer that took the slot meanwhile makes the copy worthless; look
      // again.
      if (time.load() != before) continue;
      const std::string_view message = ringlogger::RecordMessage(copy);
      if (!message.empty()) {
        const size_t length =
            ringlogger::FormatRecordText(copy.timeNs, *env.logger.local_time, message, text);
        (void)env.out->Write(std::string_view(text, length));
      }
      ++cursor;
      stalled_polls = 0;
    }
    if (cursor != next) ++stalled_polls;
    env.logger.clock->SleepFor(kPollInterval);
  }
  return 0;
}

}  // namespace

int RunRinglog(const std::vector<std::string>& args, const ToolEnv& env) {
  if (args.size() != 2 || (args[0] != "dump" && args[0] != "follow")) {
    Print(*env.err, "usage: ringlog dump FILE\n       ringlog follow FILE\n");
    return 2;
  }
  const std::string& path = args[1];
  auto logger = ringlogger::OpenRingloggerReadOnly(path, env.logger);
  if (!logger.ok()) {
    Print(*env.err, Sprintf("ringlog: %s: %s\n", path, logger.error().Message()));
    return 1;
  }
  uint32_t next_index = 0;
  const ringlogger::WriteResult dumped = (*logger)->WriteTo(*env.out, next_index);
  if (!dumped.status.ok()) {
    Print(*env.err, Sprintf("ringlog: %s\n", dumped.status.error().Message()));
    return 1;
  }
  if (args[0] == "dump") return 0;
  return follow(**logger, next_index, env);
}

}  // namespace orvel::ringlog_tool
