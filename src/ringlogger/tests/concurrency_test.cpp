// Many writers at once, in threads and in processes, share one log file:
// every write gets a slot of its own and every record comes out whole.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ringlogger/global_logger.h"
#include "ringlogger/layout.h"
#include "ringlogger/ringlogger.h"
#include "test_files.h"

namespace orvel::ringlogger {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

struct Census {
  uint32_t nextIndex = 0;
  std::map<std::string, std::set<int>> records;  // writer name -> record numbers
  int broken = 0;
};

// Reads a log file and sorts its records "[TUN] NAME record I" by writer.
Census Count(const std::string& path) {
  const std::string file = ReadFile(path);
  Census census;
  std::memcpy(&census.nextIndex, file.data() + 4, 4);
  for (uint32_t slot = 0; slot < kMaxLines; ++slot) {
    const size_t offset = RecordOffset(slot);
    int64_t timeNs = 0;
    std::memcpy(&timeNs, file.data() + offset, 8);
    const std::string text(file.data() + offset + kRecordTextOffset);
    if (timeNs == 0 && text.empty()) continue;  // never used
    const size_t at = text.find(" record ");
    if (timeNs == 0 || text.rfind("[TUN] ", 0) != 0 || at == std::string::npos) {
      ++census.broken;
      continue;
    }
    census.records[text.substr(6, at - 6)].insert(std::stoi(text.substr(at + 8)));
  }
  return census;
}

std::set<int> Range(int count) {
  std::set<int> all;
  for (int i = 0; i < count; ++i) all.insert(i);
  return all;
}

TEST(RingloggerConcurrencyTest, ThreadsAndLoggersShareOneFile) {
  ScratchDir dir;
  const std::string path = dir.File("log.bin");
  // Two loggers map the file separately, as two processes would; each is
  // shared by two threads. The total stays within the ring so every record
  // survives.
  constexpr int kPerThread = 500;
  auto first = NewRinglogger(path, "TUN");
  auto second = NewRinglogger(path, "TUN");
  ASSERT_TRUE(first.ok() && second.ok());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    Ringlogger* logger = (t % 2 == 0 ? *first : *second).get();
    threads.emplace_back([logger, t] {
      const std::string name = "thread" + std::to_string(t);
      for (int i = 0; i < kPerThread; ++i) {
        logger->Write(name + " record " + std::to_string(i)).status.ok();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  first->reset();
  second->reset();

  const Census census = Count(path);
  EXPECT_EQ(census.nextIndex, 4u * kPerThread);
  EXPECT_EQ(census.broken, 0);
  ASSERT_EQ(census.records.size(), 4u);
  for (const auto& [name, numbers] : census.records) EXPECT_EQ(numbers, Range(kPerThread)) << name;
}

TEST(RingloggerConcurrencyTest, ProcessesShareOneFile) {
  ScratchDir dir;
  const std::string path = dir.File("log.bin");
  constexpr int kPerWriter = 600;
  // Create the file first, so no writer reinitialises another's records.
  auto own = NewRinglogger(path, "TUN");
  ASSERT_TRUE(own.ok());

  std::vector<intptr_t> processes;
  for (const char* name : {"procA", "procB"}) {
    processes.push_back(
        testing::StartProcess(RINGLOG_TEST_WRITER, {path, std::to_string(kPerWriter), name}));
    ASSERT_NE(processes.back(), -1);
  }
  for (int i = 0; i < kPerWriter; ++i) {
    (*own)->Write("self record " + std::to_string(i)).status.ok();
  }
  for (intptr_t process : processes) EXPECT_EQ(testing::WaitProcess(process), 0);
  own->reset();

  const Census census = Count(path);
  EXPECT_EQ(census.nextIndex, 3u * kPerWriter);
  EXPECT_EQ(census.broken, 0);
  ASSERT_EQ(census.records.size(), 3u);
  for (const auto& [name, numbers] : census.records) EXPECT_EQ(numbers, Range(kPerWriter)) << name;
}

// Diagnostic output from several threads at once (a fatal error on one, a
// crash report on another) goes through one line buffer: every line must
// come out whole, and none may be written past the buffer.
TEST(RingloggerConcurrencyTest, LineBufferTakesOneWriterAtATime) {
  ScratchDir dir;
  const std::string path = dir.File("log.bin");
  auto logger = NewRinglogger(path, "TUN");
  ASSERT_TRUE(logger.ok());
  lineAccumulator lines;
  constexpr int kPerThread = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&lines, &logger, t] {
      // Long lines, so that two writers at once would overrun the buffer.
      const std::string name = "thread" + std::to_string(t) + std::string(280, 'x');
      for (int i = 0; i < kPerThread; ++i) {
        const std::string line = name + " record " + std::to_string(i) + "\n";
        EXPECT_EQ(lines.Write(line, logger->get()), line.size());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  logger->reset();

  const Census census = Count(path);
  EXPECT_EQ(census.nextIndex, 4u * kPerThread);
  EXPECT_EQ(census.broken, 0);
  ASSERT_EQ(census.records.size(), 4u);
  for (const auto& [name, numbers] : census.records) EXPECT_EQ(numbers, Range(kPerThread)) << name;
}

}  // namespace
}  // namespace orvel::ringlogger
