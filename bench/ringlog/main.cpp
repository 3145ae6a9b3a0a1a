// Ring log figures: the cost of one write, two writers at once, a bare
// baseline of the same stores without the record format, and a full dump.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_mapping.h"
#include "ringlogger/ringlogger.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvel::ringlogger::kRecordTextOffset;
using orvel::ringlogger::logLine;
using orvel::ringlogger::logMem;

// Counted per thread: a two-thread run makes 2,000,000 writes, so its results are divided by 2 *
// kWrites.
constexpr int kWrites = 1'000'000;
constexpr std::string_view kMessage =
    "[tunnel0] Sending handshake initiation to peer 1 (192.0.2.1:51820)";

double NanosPer(Clock::duration elapsed, long count) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count);
}

// Reports every byte as accepted and stores none, so a timed dump carries no cost of an output
// device.
class DiscardSink final : public orvel::ringlogger::ByteSink {
 public:
  orvel::ringlogger::WriteResult Write(std::string_view bytes) override {
    bytes_ += bytes.size();
    return {bytes.size(), orvel::Ok()};
  }
  // Adds up over all dumps; main divides it by kDumps to get the size of one.
  size_t bytes_ = 0;
};

// Holds the workers at a gate until all are running, so the result leaves out thread creation but
// includes the wait for the slowest worker. All threads call the same `body` object, so it must
// bear concurrent calls.
template <typename Body>
Clock::duration RunThreads(int threads, Body body) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Capturing locals by reference works because every worker is joined before this function
    // returns.
    workers.emplace_back([&] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      body();
    });
  }
  while (ready.load() != threads) std::this_thread::yield();
  // Read before the gate opens, so no write can run ahead of the measured span.
  const auto start = Clock::now();
  go.store(true);
  for (std::thread& worker : workers) worker.join();
  return Clock::now() - start;
}

// The least a shared ring can do per record: claim a slot with one atomic
// increment and copy a whole record into it.
void BaselineWrites(logMem* log, int count) {
  // The copy below has no bounds check: kMessage must fit between kRecordTextOffset and the end of
  // the record.
  char record[sizeof(logLine)] = {};
  std::memcpy(record + kRecordTextOffset, kMessage.data(), kMessage.size());
  for (int i = 0; i < count; ++i) {
    // fetch_add returns the value before the increment, so concurrent writers get different
    // indexes. The remainder wraps them round the ring: index kMaxLines lands in slot 0 again.
    const uint32_t index = std::atomic_ref<uint32_t>(log->nextIndex).fetch_add(1);
    std::memcpy(&log->lines[index % orvel::ringlogger::kMaxLines], record, sizeof record);
  }
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string path = (dir / "orvel_ringlog_bench.bin").string();
  const std::string baseline_path = (dir / "orvel_ringlog_bench_baseline.bin").string();

  auto logger = orvel::ringlogger::NewRinglogger(path, "TUN");
  auto baseline = orvel::ringlogger::NewRinglogger(baseline_path, "TUN");
  if (!logger.ok() || !baseline.ok()) {
    std::fprintf(stderr, "cannot open the benchmark files in %s\n", dir.string().c_str());
    return 1;
  }
  orvel::ringlogger::Ringlogger& log = **logger;
  // Points into the mapping held by `baseline`, so it must not be used after the reset at the end.
  logMem* bare = const_cast<logMem*>((*baseline)->mapped());

  // Warm the pages of both mappings first.
  for (int i = 0; i < 4096; ++i) (void)log.Write(kMessage);
  BaselineWrites(bare, 4096);

  const auto one = RunThreads(1, [&] {
    for (int i = 0; i < kWrites; ++i) (void)log.Write(kMessage);
  });
  // The constant timestamp takes the clock reading out of the loop, for comparison with the plain
  // Write run.
  const auto stamped = RunThreads(1, [&] {
    for (int i = 0; i < kWrites; ++i) (void)log.WriteWithTimestamp(kMessage, 1);
  });
  const auto two = RunThreads(2, [&] {
    for (int i = 0; i < kWrites; ++i) (void)log.Write(kMessage);
  });
  const auto base_one = RunThreads(1, [&] { BaselineWrites(bare, kWrites); });
  const auto base_two = RunThreads(2, [&] { BaselineWrites(bare, kWrites); });

  constexpr int kDumps = 50;
  DiscardSink sink;
  // All writers have been joined by now, so the dumps run without contention.
  const auto dump_start = Clock::now();
  for (int i = 0; i < kDumps; ++i) (void)log.WriteTo(sink);
  const auto dumps = Clock::now() - dump_start;

  std::printf("message: %zu bytes, %d writes per thread\n", kMessage.size(), kWrites);
  std::printf("Write, 1 thread:             %8.1f ns/write\n", NanosPer(one, kWrites));
  std::printf("WriteWithTimestamp, 1 thread:%8.1f ns/write (no clock reading)\n",
              NanosPer(stamped, kWrites));
  // Elapsed time over the writes of both threads: 100 ms for 2,000,000 writes would print 50
  // ns/write and 20 M writes/s.
  std::printf("Write, 2 threads:            %8.1f ns/write overall, %.2f M writes/s\n",
              NanosPer(two, 2L * kWrites),
              2.0 * kWrites / std::chrono::duration<double>(two).count() / 1e6);
  std::printf("baseline, 1 thread:          %8.1f ns/write (520-byte memcpy + atomic increment)\n",
              NanosPer(base_one, kWrites));
  std::printf("baseline, 2 threads:         %8.1f ns/write overall, %.2f M writes/s\n",
              NanosPer(base_two, 2L * kWrites),
              2.0 * kWrites / std::chrono::duration<double>(base_two).count() / 1e6);
  std::printf("WriteTo, 2048 records:       %8.1f us/dump (%zu bytes each)\n",
              NanosPer(dumps, kDumps) / 1000.0, sink.bytes_ / kDumps);

  // Let go of both loggers before removing their files, since Windows refuses to delete a file
  // that is still mapped.
  logger->reset();
  baseline->reset();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::remove(baseline_path, ignored);
  return 0;
}
