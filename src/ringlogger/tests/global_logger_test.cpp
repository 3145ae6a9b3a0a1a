// The process-wide ring log. These tests share process-wide state, so they
// live in a program of their own.
#include "ringlogger/global_logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "base/logger.h"
#include "ringlogger/layout.h"
#include "test_files.h"

namespace orvel::ringlogger {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

uint32_t NextIndex(const std::string& path) {
  uint32_t value = 0;
  std::memcpy(&value, ReadFile(path).data() + 4, 4);
  return value;
}
std::string TextAt(const std::string& path, uint32_t slot) {
  return std::string(ReadFile(path).data() + RecordOffset(slot) + kRecordTextOffset);
}
// Every record text of a log file, oldest slot first, joined by "|".
std::string AllTexts(const std::string& path) {
  const std::string file = ReadFile(path);
  std::string all;
  for (uint32_t slot = 0; slot < kMaxLines && file.size() >= kLogMemSize; ++slot) {
    const std::string text(file.data() + RecordOffset(slot) + kRecordTextOffset);
    if (!text.empty()) all += text + "|";
  }
  return all;
}

TEST(LineAccumulatorTest, WritesARecordOnlyOnceALineIsComplete) {
  ScratchDir dir;
  const std::string path = dir.File("log.bin");
  auto logger = NewRinglogger(path, "TUN");
  ASSERT_TRUE(logger.ok());
  lineAccumulator lines;

  EXPECT_EQ(lines.Write("abc", logger->get()), 3u);
  EXPECT_EQ(NextIndex(path), 0u);
  EXPECT_EQ(lines.Write("def\nxyz", logger->get()), 7u);
  EXPECT_EQ(NextIndex(path), 1u);
  EXPECT_EQ(TextAt(path, 0), "[TUN] abcdef\nxyz");
}

TEST(LineAccumulatorTest, SplitsOutputLongerThanARecord) {
  ScratchDir dir;
  const std::string path = dir.File("log.bin");
  auto logger = NewRinglogger(path, "TUN");
  ASSERT_TRUE(logger.ok());
  lineAccumulator lines;

  // A full buffer is kept until more arrives.
  const std::string full(503, 'a');
  EXPECT_EQ(lines.Write(full, logger->get()), 503u);
  EXPECT_EQ(NextIndex(path), 0u);
  EXPECT_EQ(lines.Write(std::string(600, 'b'), logger->get()), 600u);
  EXPECT_EQ(NextIndex(path), 2u);
  EXPECT_EQ(TextAt(path, 0), "[TUN] " + full);
  EXPECT_EQ(TextAt(path, 1), "[TUN] " + std::string(503, 'b'));
  EXPECT_EQ(lines.Write("\n", logger->get()), 1u);
  EXPECT_EQ(TextAt(path, 2), "[TUN] " + std::string(97, 'b'));
}

// A crash on the thread that holds the buffer (here: a report written while
// the buffer is being flushed) must still get out, straight as records,
// without waiting for the buffer its own thread holds; and the buffer is
// free again afterwards, also for another thread.
struct CrashWhileFlushing {
  lineAccumulator lines;
  std::vector<std::string> records;
  bool crashed = false;

  static void Record(void* context, std::string_view record) {
    auto* self = static_cast<CrashWhileFlushing*>(context);
    self->records.emplace_back(record);
    if (self->crashed) return;
    self->crashed = true;
    self->lines.Write("crash report\n", self->sink());
  }
  lineAccumulator::Sink sink() { return {&CrashWhileFlushing::Record, this}; }
};

TEST(LineAccumulatorTest, ACrashOnTheThreadHoldingTheBufferWritesAroundIt) {
  CrashWhileFlushing crash;
  // On its own thread, so that a writer waiting for itself fails the test
  // in bounded time instead of hanging it.
  std::future<void> done = std::async(std::launch::async, [&crash] {
    EXPECT_EQ(crash.lines.Write("first line\n", crash.sink()), 11u);
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(crash.records, (std::vector<std::string>{"first line\n", "crash report\n"}));

  std::thread([&crash] { crash.lines.Write("later\n", crash.sink()); }).join();
  EXPECT_EQ(crash.records.back(), "later\n");
}

TEST(GlobalLoggerTest, OpensOnceAndCarriesTheProcessLogger) {
  ScratchDir dir;
  const std::string path = dir.File("log.bin");
  ASSERT_EQ(GlobalLogger(), nullptr);

  // A failed open keeps nothing, so a later call tries again.
  EXPECT_FALSE(InitGlobalLogger(dir.File("missing/log.bin"), "TUN").ok());
  EXPECT_EQ(GlobalLogger(), nullptr);
  ASSERT_TRUE(InitGlobalLogger(path, "TUN").ok());
  ASSERT_NE(GlobalLogger(), nullptr);
  EXPECT_TRUE(InitGlobalLogger(dir.File("other.bin"), "TUN").ok());
  EXPECT_FALSE(testing::FileExists(dir.File("other.bin")));

  ProcessLogger::Get().SetPrefix("[tun0] ");
  Logf("Starting %s", "up");
  EXPECT_EQ(TextAt(path, 0), "[TUN] [tun0] Starting up");

  globalWrite("abc");
  EXPECT_EQ(NextIndex(path), 1u);
  globalWrite("def\nxyz");
  EXPECT_EQ(TextAt(path, 1), "[TUN] abcdef\nxyz");
  ProcessLogger::Get().SetPrefix("");
  ProcessLogger::Get().SetOutput({});
}

// The death tests start a fresh copy of this program, which opens the log in
// its working directory, the same for both copies.
class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    path_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin";
    std::remove(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  // Named after the test, so tests running side by side keep apart.
  std::string path_;
};

TEST_F(CrashReportTest, TerminateIsReportedInTheLog) {
  EXPECT_DEATH(
      {
        if (!InitGlobalLogger(path_, "TUN").ok()) std::exit(0);
        try {
          throw std::runtime_error("boom");
        } catch (...) {
          std::terminate();
        }
      },
      "");
  const std::string texts = AllTexts(path_);
  EXPECT_NE(texts.find("[TUN] fatal error: terminate called after throwing an exception: boom|"
                       "[TUN] Stack:|[TUN] #0 "),
            std::string::npos)
      << texts;
}

TEST_F(CrashReportTest, FatalErrorIsReportedInTheLog) {
  EXPECT_EXIT(
      {
        if (!InitGlobalLogger(path_, "TUN").ok()) std::exit(0);
        Fatal("Unable to load library: The specified module could not be found.");
      },
      ::testing::ExitedWithCode(2), "fatal error: Unable to load library");
  EXPECT_NE(
      AllTexts(path_).find(
          "[TUN] fatal error: Unable to load library: The specified module could not be found."),
      std::string::npos)
      << AllTexts(path_);
}

TEST_F(CrashReportTest, MemoryFaultIsReportedInTheLog) {
  EXPECT_DEATH(
      {
        if (!InitGlobalLogger(path_, "TUN").ok()) std::exit(0);
        // An address in the never-mapped first page, read through a
        // variable so the compiler cannot see it (and a sanitizer does not
        // stop a null store before it faults).
        int* volatile address = reinterpret_cast<int*>(16);
        *address = 1;
      },
      "");
  const std::string texts = AllTexts(path_);
#ifdef _WIN32
  EXPECT_NE(texts.find("[TUN] Exception 0xc0000005 at "), std::string::npos) << texts;
  EXPECT_NE(texts.find("[TUN] Access violation writing address 0x10|"), std::string::npos) << texts;
#else
  EXPECT_NE(texts.find("[TUN] Signal 11 (Segmentation fault) at "), std::string::npos) << texts;
#endif
  EXPECT_NE(texts.find("[TUN] Stack:|[TUN] #0 "), std::string::npos) << texts;
}

}  // namespace
}  // namespace orvel::ringlogger
