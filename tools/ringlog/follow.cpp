#include "follow.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "ringlogger/record_text.h"

namespace orvel::ringlog_tool {
namespace {

using ringlogger::kMaxLines;
using ringlogger::logLine;
using ringlogger::logMem;

constexpr std::chrono::milliseconds kPollInterval{100};

class LogFollower {
 public:
  LogFollower(const logMem& live, const ringlogger::FollowStart& start, const ToolEnv& env)
      : live_(live), env_(env), cursor_(start.next_index), slotTimes_(start.slot_times) {
    for (uint32_t index = start.first_unsettled; index != start.next_index; ++index) {
      unsettled_.push_back(index);
    }
  }

  // Prints what was finished since the last poll: first the records that
  // were unfinished before, then the new ones.
  void Poll() {
    std::vector<uint32_t> still_unsettled;
    for (const uint32_t index : unsettled_) {
      if (!printIfFinished(index)) still_unsettled.push_back(index);
    }
    unsettled_ = std::move(still_unsettled);

    // Records more than a ring behind have been overwritten already.
    const uint32_t next = loadIndex();
    if (next - cursor_ > kMaxLines) cursor_ = next - kMaxLines;
    for (; cursor_ != next; ++cursor_) {
      if (!printIfFinished(cursor_)) unsettled_.push_back(cursor_);
    }
  }

 private:
  uint32_t loadIndex() const {
    // The reader only loads; the atomic view of a read-only mapping is
    // still a plain load of the shared word.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(live_.nextIndex)).load();
  }

  // Whether the slot of record `index` has been claimed by a newer record;
  // the newer one is the cursor's to print.
  bool claimedAgain(uint32_t index) const { return loadIndex() - index > kMaxLines; }

  // Prints record `index` if its slot holds it finished. False while the
  // record may still come: the slot is unfinished, or still shows the
  // record printed from it before (its writer has claimed it and not yet
  // begun), or changed while it was read. Also true, printing nothing, once
  // the slot has been claimed again, so that a newer record is never
  // printed for this one.
  bool printIfFinished(uint32_t index) {
    if (claimedAgain(index)) return true;
    const uint32_t slot = index % kMaxLines;
    const logLine& record = live_.lines[slot];
    std::atomic_ref<int64_t> time(const_cast<int64_t&>(record.timeNs));
    const int64_t seen = time.load();
    const char first =
        std::atomic_ref<char>(const_cast<char&>(record.line[0])).load(std::memory_order_acquire);
    if (seen == 0 || first == '\0' || seen == slotTimes_[slot]) return false;
    logLine copy;
    std::memcpy(copy.line, record.line, sizeof copy.line);
    copy.timeNs = seen;
    if (time.load() != seen) return false;
    // A writer claims the slot before it stores anything, so a counter that
    // has not yet moved a ring past `index` means the copy is this record.
    if (claimedAgain(index)) return true;
    slotTimes_[slot] = seen;
    const std::string_view message = ringlogger::RecordMessage(copy);
    if (!message.empty()) {
      const size_t length =
          ringlogger::FormatRecordText(copy.timeNs, *env_.logger.local_time, message, text_);
      (void)env_.out->Write(std::string_view(text_, length));
    }
    return true;
  }

  const logMem& live_;
  const ToolEnv& env_;
  // The next record never looked at.
  uint32_t cursor_;
  // Records behind the cursor not yet seen finished, oldest first. There
  // are fewer than a ring of them: each is dropped once its slot is
  // claimed again.
  std::vector<uint32_t> unsettled_;
  // Per slot, the time of the record last printed from it (0: none).
  std::vector<int64_t> slotTimes_;
  char text_[ringlogger::kRecordTextRoom];
};

}  // namespace

void Follow(const logMem& live, const ringlogger::FollowStart& start, const ToolEnv& env) {
  LogFollower follower(live, start, env);
  while (!env.stop->load()) {
    follower.Poll();
    env.logger.clock->SleepFor(kPollInterval);
  }
}

}  // namespace orvel::ringlog_tool
