#include "ringlog_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/sim/fixed_local_time.h"
#include "platform/time/sim/manual_clock.h"
#include "ringlogger/tests/test_files.h"

namespace orvel::ringlog_tool {
namespace {

using ringlogger::testing::ReadFile;
using ringlogger::testing::ScratchDir;
using ringlogger::testing::WriteFile;

constexpr int64_t kT0 = 1'700'000'000'123'456'789;  // 2023-11-14 22:13:20.123456789 UTC

class TextSink final : public ringlogger::ByteSink {
 public:
  ringlogger::WriteResult Write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    text_.append(bytes);
    return {bytes.size(), Ok()};
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Lets a follow running on `clock` make one more poll (one sleep of 100 ms)
// and waits until it sleeps again; `polls` counts the polls so far. A follow
// that stopped polling fails the test within 20 s of real time.
void NextPoll(platform::sim::ManualClock& clock, int& polls) {
  if (polls > 0) clock.Advance(std::chrono::milliseconds(100));
  ++polls;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (clock.TotalSlept() < std::chrono::milliseconds(100) * polls) {
    if (std::chrono::steady_clock::now() >= give_up) {
      ADD_FAILURE() << "the follow did not poll a " << polls << ". time";
      return;
    }
    std::this_thread::yield();
  }
  EXPECT_TRUE(clock.WaitForWaiters(1, std::chrono::seconds(20)))
      << "the follow did not sleep again";
}

class RinglogToolTest : public ::testing::Test {
 protected:
  RinglogToolTest() : path_(dir_.File("log.bin")) {
    env_ = ToolEnv{{&platform::SystemFileMapping(), &clock_, &utc_}, &out_, &err_, &stop_};
  }

  // A small log with known times, one record skipped by readers, and the
  // ring already wrapped once, so the oldest record is not in slot 0.
  std::unique_ptr<ringlogger::Ringlogger> MakeFixture() {
    auto writer =
        ringlogger::NewRinglogger(path_, "TUN", {&platform::SystemFileMapping(), &clock_, &utc_});
    EXPECT_TRUE(writer.ok());
    for (uint32_t i = 0; i < ringlogger::kMaxLines; ++i) {
      (void)(*writer)->WriteWithTimestamp("old", 0);
    }
    (void)(*writer)->WriteWithTimestamp("first", kT0);
    (void)(*writer)->WriteWithTimestamp("skipped", 0);
    (void)(*writer)->WriteWithTimestamp("  second  ", kT0 + 1'500'000'000);
    return std::move(writer).value();
  }

  void nextPoll() { NextPoll(clock_, polls_); }

  platform::sim::ManualClock clock_{kT0};
  platform::sim::FixedLocalTime utc_{0};
  ScratchDir dir_;
  std::string path_;
  TextSink out_;
  TextSink err_;
  std::atomic<bool> stop_{false};
  ToolEnv env_;
  int polls_ = 0;
};

constexpr const char* kFixtureDump =
    "2023-11-14 22:13:20.123456: [TUN] first\n"
    "2023-11-14 22:13:21.623456: [TUN] second\n";

TEST_F(RinglogToolTest, DumpPrintsCompleteRecordsOldestFirst) {
  auto writer = MakeFixture();
  const std::string before = ReadFile(path_);
  EXPECT_EQ(RunRinglog({"dump", path_}, env_), 0);
  EXPECT_EQ(out_.Text(), kFixtureDump);
  EXPECT_EQ(err_.Text(), "");
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(RinglogToolTest, RefusesFilesThatAreNotRingLogsAndLeavesThemAlone) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"just some text\n", "not a ring log: the file is 15 bytes long, not 1064968"},
      {std::string(1'064'968, 'x'), "not a ring log: the magic number is missing"},
  };
  for (const Case& c : cases) {
    WriteFile(path_, c.bytes);
    TextSink out;
    TextSink err;
    ToolEnv env = env_;
    env.out = &out;
    env.err = &err;
    EXPECT_EQ(RunRinglog({"dump", path_}, env), 1);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(err.Text(), "ringlog: " + path_ + ": " + c.error + "\n");
    EXPECT_EQ(ReadFile(path_), c.bytes);
  }
}

TEST_F(RinglogToolTest, MissingFileIsNotCreated) {
  EXPECT_EQ(RunRinglog({"follow", path_}, env_), 1);
  EXPECT_NE(err_.Text().find("ringlog: " + path_ + ": "), std::string::npos);
  EXPECT_FALSE(ringlogger::testing::FileExists(path_));
}

TEST_F(RinglogToolTest, WrongCommandLineShowsUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"dump"}, {"show", path_}, {"dump", path_, "x"}}) {
    TextSink err;
    ToolEnv env = env_;
    env.err = &err;
    EXPECT_EQ(RunRinglog(args, env), 2);
    EXPECT_EQ(err.Text(), "usage: ringlog dump FILE\n       ringlog follow FILE\n");
  }
}

// The program itself: its exit status, and a refused file left as it was.
TEST_F(RinglogToolTest, ProgramExitStatus) {
  auto writer = MakeFixture();
  EXPECT_EQ(ringlogger::testing::WaitProcess(
                ringlogger::testing::StartProcess(RINGLOG_PROGRAM, {"dump", path_})),
            0);
  const std::string other = dir_.File("other.txt");
  WriteFile(other, "not a log\n");
  EXPECT_EQ(ringlogger::testing::WaitProcess(
                ringlogger::testing::StartProcess(RINGLOG_PROGRAM, {"dump", other})),
            1);
  EXPECT_EQ(ReadFile(other), "not a log\n");
}

// Writes records the way a writer leaves them at each step of a write:
// slot claimed, then time cleared and text written without its first byte,
// then the first byte, and the time last.
class RawLog {
 public:
  enum class Step { kClaimed, kTextWritten, kBracketWritten };

  explicit RawLog(const std::string& path) {
    auto& files = platform::SystemFileMapping();
    file_ = platform::UniqueHandle(
        &files, *files.CreateFile(path, platform::FileOpenMode::kReadWriteCreate));
    mapping_ = platform::UniqueHandle(
        &files,
        files.CreateFileMapping(file_.get(), platform::MappingProtection::kReadWrite)->handle);
    view_ = platform::UniqueView(&files,
                                 *files.MapViewOfFile(mapping_.get(), platform::kFileMapWrite, 0));
    log_ = static_cast<ringlogger::logMem*>(view_.address());
  }
  // A record "[TUN] slow" whose writer stopped after `step`.
  ringlogger::logLine& Claim(Step step = Step::kTextWritten) {
    const uint32_t index = std::atomic_ref<uint32_t>(log_->nextIndex).fetch_add(1);
    ringlogger::logLine& line = log_->lines[index % ringlogger::kMaxLines];
    if (step == Step::kClaimed) return line;
    writeText(line);
    if (step == Step::kBracketWritten) std::atomic_ref<char>(line.line[0]).store('[');
    return line;
  }
  static void Finish(ringlogger::logLine& line, int64_t time) {
    writeText(line);
    std::atomic_ref<char>(line.line[0]).store('[');
    std::atomic_ref<int64_t>(line.timeNs).store(time);
  }

 private:
  static void writeText(ringlogger::logLine& line) {
    std::atomic_ref<int64_t>(line.timeNs).store(0);
    std::memset(line.line, 0, sizeof line.line);
    std::memcpy(line.line + 1, "TUN] slow", 9);
  }

  platform::UniqueHandle file_;
  platform::UniqueHandle mapping_;
  platform::UniqueView view_;
  ringlogger::logMem* log_ = nullptr;
};

// The numbers n of the printed records "[TUN] rn", in the order printed.
std::vector<int> PrintedNumbers(const std::string& text) {
  std::vector<int> numbers;
  for (size_t at = text.find("[TUN] r"); at != std::string::npos;
       at = text.find("[TUN] r", at + 1)) {
    numbers.push_back(std::stoi(text.substr(at + 7)));
  }
  return numbers;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> numbers;
  for (int i = from; i < to; ++i) numbers.push_back(i);
  return numbers;
}

TEST_F(RinglogToolTest, FollowPrintsNewRecordsOnceFinishedWithoutWaitingForUnfinishedOnes) {
  auto writer = MakeFixture();
  std::thread follower([&] { EXPECT_EQ(RunRinglog({"follow", path_}, env_), 0); });
  nextPoll();
  EXPECT_EQ(out_.Text(), kFixtureDump);

  RawLog raw(path_);
  ringlogger::logLine& slow = raw.Claim();
  (void)writer->WriteWithTimestamp("third", kT0 + 3'000'000'000);
  nextPoll();
  // "third" does not wait for the unfinished record before it.
  EXPECT_EQ(out_.Text(), std::string(kFixtureDump) + "2023-11-14 22:13:23.123456: [TUN] third\n");

  RawLog::Finish(slow, kT0 + 2'000'000'000);
  nextPoll();
  EXPECT_EQ(out_.Text(), std::string(kFixtureDump) +
                             "2023-11-14 22:13:23.123456: [TUN] third\n"
                             "2023-11-14 22:13:22.123456: [TUN] slow\n");

  // A record that never completes holds nothing up, and a record with time
  // 0 is never printed.
  raw.Claim();
  (void)writer->WriteWithTimestamp("zero", 0);
  (void)writer->WriteWithTimestamp("fourth", kT0 + 4'000'000'000);
  for (int i = 0; i < 3; ++i) nextPoll();
  EXPECT_EQ(out_.Text(), std::string(kFixtureDump) +
                             "2023-11-14 22:13:23.123456: [TUN] third\n"
                             "2023-11-14 22:13:22.123456: [TUN] slow\n"
                             "2023-11-14 22:13:24.123456: [TUN] fourth\n");

  stop_.store(true);
  clock_.Advance(std::chrono::milliseconds(100));
  follower.join();
}

// A writer killed between claiming its slot and finishing it leaves the slot
// unfinished for good; the records written after it are the ones a support
// engineer needs, and both the dump and a follow print them.
TEST_F(RinglogToolTest, CrashedWritersSlotHidesNoLaterRecord) {
  for (const char* command : {"dump", "follow"}) {
    SCOPED_TRACE(command);
    ScratchDir dir;
    const std::string path = dir.File("log.bin");
    auto writer =
        ringlogger::NewRinglogger(path, "TUN", {&platform::SystemFileMapping(), &clock_, &utc_});
    ASSERT_TRUE(writer.ok());
    auto write = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        (void)(*writer)->WriteWithTimestamp("r" + std::to_string(i), kT0);
      }
    };
    write(0, 100);
    RawLog(path).Claim();
    write(100, 105);

    TextSink out;
    ToolEnv env = env_;
    env.out = &out;
    std::atomic<bool> stop{true};  // a follow ends after its first dump
    env.stop = &stop;
    EXPECT_EQ(RunRinglog({command, path}, env), 0);
    EXPECT_EQ(PrintedNumbers(out.Text()), Range(0, 105));
  }
}

// Several writers died in the middle of their records shortly before the
// follow began: what a live writer adds is printed at the next poll, and a
// writer that dies during the follow holds nothing up either.
TEST_F(RinglogToolTest, FollowPrintsLiveRecordsPromptlyPastUnfinishedSlots) {
  auto writer =
      ringlogger::NewRinglogger(path_, "TUN", {&platform::SystemFileMapping(), &clock_, &utc_});
  ASSERT_TRUE(writer.ok());
  RawLog raw(path_);
  int written = 0;
  auto write = [&](int count) {
    for (int end = written + count; written < end; ++written) {
      (void)(*writer)->WriteWithTimestamp("r" + std::to_string(written), kT0 + written);
    }
  };
  write(100);
  for (int i = 0; i < 5; ++i) {
    raw.Claim();
    write(3);
  }
  std::thread follower([&] { EXPECT_EQ(RunRinglog({"follow", path_}, env_), 0); });
  nextPoll();
  EXPECT_EQ(PrintedNumbers(out_.Text()), Range(0, 115));

  write(5);
  nextPoll();
  EXPECT_EQ(PrintedNumbers(out_.Text()), Range(0, 120));

  raw.Claim();
  write(5);
  nextPoll();
  EXPECT_EQ(PrintedNumbers(out_.Text()), Range(0, 125));

  stop_.store(true);
  clock_.Advance(std::chrono::milliseconds(100));
  follower.join();
}

// A writer that claimed its slot before the follow began and finishes it
// only later, whichever step of its write it had reached: its record is
// neither lost between the first dump and the polls nor printed twice. The
// same for a writer caught in the middle of a record by a poll. The log has
// wrapped, so each slot held a finished record before.
TEST_F(RinglogToolTest, RecordUnfinishedWhenTheFollowStartsIsPrintedOnceFinished) {
  struct Case {
    const char* name;
    RawLog::Step step;
  };
  const Case cases[] = {
      {"claimed", RawLog::Step::kClaimed},
      {"text written", RawLog::Step::kTextWritten},
      {"bracket written", RawLog::Step::kBracketWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.File("log.bin");
    auto writer =
        ringlogger::NewRinglogger(path, "TUN", {&platform::SystemFileMapping(), &clock_, &utc_});
    ASSERT_TRUE(writer.ok());
    const int kOld = static_cast<int>(ringlogger::kMaxLines) + 10;
    for (int i = 0; i < kOld; ++i) {
      (void)(*writer)->WriteWithTimestamp("r" + std::to_string(i), kT0 + i);
    }
    RawLog raw(path);
    ringlogger::logLine& slow = raw.Claim(c.step);
    (void)(*writer)->WriteWithTimestamp("r" + std::to_string(kOld), kT0 + kOld);

    platform::sim::ManualClock clock{kT0};
    int polls = 0;
    TextSink out;
    std::atomic<bool> stop{false};
    const ToolEnv env{{&platform::SystemFileMapping(), &clock, &utc_}, &out, &err_, &stop};
    std::thread follower([&] { EXPECT_EQ(RunRinglog({"follow", path}, env), 0); });
    NextPoll(clock, polls);
    // Oldest first from slot 12: r12 to r2057, then slot 10, where a slot
    // only claimed still holds r10, then r2058.
    std::vector<int> expected = Range(12, kOld);
    if (c.step == RawLog::Step::kClaimed) expected.push_back(10);
    expected.push_back(kOld);
    EXPECT_EQ(PrintedNumbers(out.Text()), expected);
    EXPECT_EQ(out.Text().find("slow"), std::string::npos);

    RawLog::Finish(slow, kT0 + 1);
    NextPoll(clock, polls);
    NextPoll(clock, polls);
    const std::string text = out.Text();
    EXPECT_EQ(PrintedNumbers(text), expected);
    EXPECT_EQ(text.find("slow"), text.rfind("slow"));
    EXPECT_TRUE(text.ends_with("\n2023-11-14 22:13:20.123456: [TUN] slow\n"))
        << text.substr(text.size() - 100);

    // Slot 12, which holds r12, claimed while the follow runs.
    ringlogger::logLine& late = raw.Claim(c.step);
    NextPoll(clock, polls);
    EXPECT_EQ(out.Text(), text);
    RawLog::Finish(late, kT0 + 2);
    NextPoll(clock, polls);
    NextPoll(clock, polls);
    EXPECT_EQ(out.Text(), text + "2023-11-14 22:13:20.123456: [TUN] slow\n");

    stop.store(true);
    clock.Advance(std::chrono::milliseconds(100));
    follower.join();
  }
}

// A slot that never finishes is claimed again a ring later, by a record that
// does finish: that record is printed once, not once more for the dead one.
TEST_F(RinglogToolTest, SlotClaimedAgainIsPrintedOnlyForItsNewRecord) {
  auto writer =
      ringlogger::NewRinglogger(path_, "TUN", {&platform::SystemFileMapping(), &clock_, &utc_});
  ASSERT_TRUE(writer.ok());
  RawLog raw(path_);
  int written = 0;
  auto write = [&](int count) {
    for (int end = written + count; written < end; ++written) {
      (void)(*writer)->WriteWithTimestamp("r" + std::to_string(written), kT0 + 1 + written);
    }
  };
  write(10);
  raw.Claim();
  write(10);
  std::thread follower([&] { EXPECT_EQ(RunRinglog({"follow", path_}, env_), 0); });
  nextPoll();
  // The dead slot was claimed as record 10 of the log; record 10 + 2048
  // claims it again.
  write(static_cast<int>(ringlogger::kMaxLines) - 20);
  nextPoll();
  write(20);
  nextPoll();
  nextPoll();
  stop_.store(true);
  clock_.Advance(std::chrono::milliseconds(100));
  follower.join();
  EXPECT_EQ(PrintedNumbers(out_.Text()), Range(0, written));
}

// A follow started while a writer is busy: the records written before,
// during and after its first dump each come out once, in the order written.
TEST_F(RinglogToolTest, FollowStartedDuringWritesPrintsEachRecordOnce) {
  auto writer =
      ringlogger::NewRinglogger(path_, "TUN", {&platform::SystemFileMapping(), &clock_, &utc_});
  ASSERT_TRUE(writer.ok());
  // Fewer than a ring's worth, so none is overwritten. The writer goes on
  // from the moment the follow starts until its dump is being printed, so
  // that it writes while the dump copies the log.
  constexpr int kMaxRecords = 2000;
  std::atomic<bool> following{false};
  int written = 0;
  std::thread producer([&] {
    auto write = [&] {
      (void)(*writer)->WriteWithTimestamp("r" + std::to_string(written),
                                          kT0 + int64_t{written} * 1000);
      ++written;
    };
    while (written < 500) write();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!following.load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    EXPECT_TRUE(following.load()) << "the follow never started";
    while (written < kMaxRecords && out_.Text().empty() &&
           std::chrono::steady_clock::now() < give_up) {
      write();
      std::this_thread::yield();
    }
    while (written < kMaxRecords / 2 + 500) write();
  });
  std::thread follower([&] {
    following.store(true);
    EXPECT_EQ(RunRinglog({"follow", path_}, env_), 0);
  });
  producer.join();
  nextPoll();
  nextPoll();
  stop_.store(true);
  clock_.Advance(std::chrono::milliseconds(100));
  follower.join();

  // A record still being written at a poll comes out at a later one, a few
  // lines after its place.
  std::vector<int> numbers = PrintedNumbers(out_.Text());
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, Range(0, written));
}

}  // namespace
}  // namespace orvel::ringlog_tool
