/*
 * Tests the stamp format, the line writer and the launch step against a manual clock and simulated
 * standard handles, so whole output lines can be compared byte for byte. The writer tests cover
 * the line feed, the buffer's release around its limit and concurrent callers. The last test also
 * reads the process-wide configuration root and fixed-GUID switch, which the launch step changes
 * and which outlive the fixture.
 */
#include "internal/platform/pc/process/wireguard/launch/launch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "conf/storage.h"
#include "platform/process/sim/std_handles.h"
#include "platform/time/sim/manual_clock.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::wireguard::launch {
namespace {

// 2023-11-14T22:13:20.123456789Z
constexpr int64_t kInstant = 1'700'000'000'123'456'789;

TEST(Utc8Stamp, EightHoursAheadInTheCompactForm) {
  EXPECT_EQ(GetUtc8Zone().name, "UTC8");
  EXPECT_EQ(GetUtc8Zone().offset_seconds, 28'800);
  // Equal addresses show that repeated calls return one shared object.
  EXPECT_EQ(&GetUtc8Zone(), &GetUtc8Zone());
  // The first case crosses midnight: 22:13:20 UTC plus eight hours is 06:13:20 on the 15th, and
  // 123,456,789 ns is cut to 123456.
  const std::pair<int64_t, const char*> cases[] = {
      {kInstant, "20231115_061320.123456+08"},
      {0, "19700101_080000.000000+08"},
      // 16:00 UTC starts the next day in UTC8; microseconds are cut, not rounded.
      {1'704'124'799'999'999'999, "20240101_235959.999999+08"},
      {1'704'124'800'000'000'000, "20240102_000000.000000+08"},
  };
  for (const auto& [nanos, want] : cases) {
    EXPECT_EQ(FormatUtc8Stamp(nanos, GetUtc8Zone()), want) << nanos;
  }
}

class LineWriterTest : public ::testing::Test {
 protected:
  // The tests never move this clock, so every line they write carries the same stamp.
  platform::sim::ManualClock clock_{kInstant};
  platform::sim::SimStdHandles std_handles_;
  LineWriter writer_{clock_, std_handles_};
};

TEST_F(LineWriterTest, OneLineFeedEndsEachLine) {
  writer_.Log("Tunnel Service run error", Error("The service process could not connect"));
  // A producer that forgets its line feed loses its last byte to the one
  // the writer puts in.
  writer_.logInner([](BufWriter& b) { b.Write("abc"); });
  // Only one of the two line feeds is replaced, so the other stays and an empty line follows.
  writer_.logInner([](BufWriter& b) { b.Write("two\n\n"); });
  EXPECT_EQ(std_handles_.Written(0),
            "20231115_061320.123456+08 Tunnel Service run error The service process could "
            "not connect\n"
            "20231115_061320.123456+08 ab\n"
            "20231115_061320.123456+08 two\n\n");
}

TEST_F(LineWriterTest, ALongLineIsWrittenWholeAndItsBufferLetGo) {
  const std::string long_text(5000, 'x');
  writer_.Log(long_text);
  // The line took 26 + 5,000 + 1 = 5,027 bytes, above the limit of 4,096, so its storage was given
  // back after the write.
  EXPECT_LT(writer_.BufferCapacity(), 4096u);
  writer_.Log("short");
  const std::string stamp = "20231115_061320.123456+08 ";
  EXPECT_EQ(std_handles_.Written(0), stamp + long_text + "\n" + stamp + "short\n");
  // A line that just fits keeps the buffer for the next one: 4,096 bytes in
  // all with the 26-byte prefix and the line feed.
  writer_.Log(std::string(4096 - 26 - 1, 'y'));
  EXPECT_GE(writer_.BufferCapacity(), 4096u);
  // One byte more makes 4,097, the smallest size that releases the buffer.
  writer_.Log(std::string(4096 - 26, 'y'));
  EXPECT_LT(writer_.BufferCapacity(), 4096u);
}

TEST_F(LineWriterTest, LinesFromSeveralThreadsStayWhole) {
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Each thread has its own letter and length: 100 'a', 1,600 'b', 3,100 'c' or 4,600 'd'.
      // Only the 'd' lines exceed the limit, so kept and released buffers alternate between
      // threads.
      const std::string text(static_cast<size_t>(100 + t * 1500), static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) writer_.Log(text);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string all = std_handles_.Written(0);
  size_t start = 0, lines = 0;
  while (start < all.size()) {
    const size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(start, end - start);
    // Skips the 25-character stamp and the blank after it.
    const std::string body = line.substr(26);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body, std::string(body.size(), body[0]));
    // The letter tells the expected length, 'c' for instance 100 + 2 * 1,500 = 3,100, so a cut or
    // mixed line fails here or in the check before.
    EXPECT_EQ(body.size(), static_cast<size_t>(100 + (body[0] - 'a') * 1500));
    ++lines;
    start = end + 1;
  }
  // 4 * 200 = 800 lines: none may be lost or split.
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

TEST_F(LineWriterTest, LaunchPresetsTheServiceAndReportsAFailedRun) {
  // Switched off first, so that finding it on during the run proves that the launch step did it.
  tunnel::SetFixedGUIDMode(false);
  const std::string path = R"(C:\Program Files\Orvel\Orvel_Tunnel.conf)";
  std::string ran_with;
  bool fixed_during_run = false;
  Status ok = WireGuardTunnelService(
      path,
      [&](std::string_view p) {
        ran_with = p;
        // Read inside the run, because the switch must already be on when the service starts.
        fixed_during_run = tunnel::FixedGUIDMode();
        return Ok();
      },
      writer_);
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ran_with, path);
  EXPECT_TRUE(fixed_during_run);
  EXPECT_EQ(*conf::RootDirectory(false), R"(C:\Program Files\Orvel)");
  EXPECT_EQ(*conf::LogFile(false), R"(C:\Program Files\Orvel\log.bin)");
  // A successful run writes nothing, so the exact comparison at the end sees the failed run's line
  // alone.
  EXPECT_EQ(std_handles_.Written(0), "");

  const Error cause = Error::FromWindows(1063, "The service process could not connect");
  Status failed = WireGuardTunnelService(
      path, [&](std::string_view) { return Status(cause); }, writer_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().WindowsCode(), 1063u);  // returned unchanged
  EXPECT_EQ(std_handles_.Written(0),
            "20231115_061320.123456+08 Tunnel Service run error The service process could not "
            "connect\n");
}

}  // namespace
}  // namespace orvel::wireguard::launch
