// The library adapter against the stand-in wireguard.dll beside this test
// program: loading with the application-directory flag, export lookups,
// handles, last errors and the logger callback all go through Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "driver/tests/test_image.h"
#include "driver/wireguard_library.h"

namespace orvel::driver {
namespace {

// Goes through DriverTimestampToUnixNanos like the driver's stamps, so the two can be compared.
// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
int64_t nowUnixNanos() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return DriverTimestampToUnixNanos(static_cast<uint64_t>(now.dwHighDateTime) << 32 |
                                    now.dwLowDateTime);
}

// Uses the real Windows loader behind the library, with a log target that collects what the
// callback delivers. library comes last in the class, so it is destroyed before the mutex and
// vectors its target uses.
class StandinTest : public ::testing::Test {
 protected:
  StandinTest() : library(platform::SystemWireGuardLibrary(), target()) {}

  DriverLogTarget target() {
    DriverLogTarget t;
    t.ring_log_in_use = [] { return true; };
    t.write_with_timestamp = [this](std::string_view line, int64_t nanos) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
      times.push_back(nanos);
    };
    return t;
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<int64_t> times;
  Library library;
};

TEST_F(StandinTest, AdapterThroughTheRealLibraryCalls) {
  EXPECT_EQ(*library.RunningVersion(), 0x0001000Bu);

  platform::AdapterGuid guid;
  guid.bytes[0] = 0x42;
  auto created = library.CreateAdapter("wg0", "WireGuard", guid);
  ASSERT_TRUE(created.ok()) << created.error().Message();
  std::unique_ptr<Adapter> adapter = std::move(created).value();
  // The top 16 bits of a NET_LUID hold the interface type.
  EXPECT_EQ(adapter->LUID() >> 48, 53u);

  auto duplicate = library.CreateAdapter("wg0", "WireGuard", guid);
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().WindowsCode(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));

  // before and after bracket the calls that log, so a time stamp in the wrong unit or epoch falls
  // outside them.
  const int64_t before = nowUnixNanos();
  ASSERT_TRUE(adapter->SetLogging(kAdapterLogOn).ok());
  testing::TestImage image;
  image.Interface(6, 51820, 9, 1);
  image.Peer(5, 3, 25, 1);
  image.AllowedIP(2, 0, {0, 0, 0, 0});
  ASSERT_TRUE(adapter->SetConfiguration(image.bytes).ok());
  ASSERT_TRUE(adapter->SetAdapterState(kAdapterStateUp).ok());
  EXPECT_EQ(*adapter->AdapterState(), kAdapterStateUp);
  const int64_t after = nowUnixNanos();
  {
    // The block releases the lock before the calls below, during which the callback may need it
    // again.
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Logging enabled", "Configuration set with 1 peer(s)", "Interface up"}));
    for (int64_t t : times) {
      EXPECT_GE(t, before);
      EXPECT_LE(t, after);
    }
  }

  // The image holds 80 + 136 + 24 = 240 bytes, room for one peer only, so a count of 2 at offset
  // 72 runs past the end.
  image.put(72, 2, 4);  // claims a second peer that is not there
  const Status refused = adapter->SetConfiguration(image.bytes);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().WindowsCode(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

  adapter->Close();
  // The name is free again once the adapter is closed.
  auto again = library.CreateAdapter("wg0", "WireGuard", guid);
  ASSERT_TRUE(again.ok());
}

TEST_F(StandinTest, DroppedAdapterIsClosed) {
  platform::AdapterGuid guid;
  {
    auto adapter = library.CreateAdapter("wg-drop", "WireGuard", guid);
    ASSERT_TRUE(adapter.ok());
  }
  // A name is exclusive while its adapter is open, so success here shows that leaving the block
  // closed the first one.
  auto again = library.CreateAdapter("wg-drop", "WireGuard", guid);
  EXPECT_TRUE(again.ok());
}

}  // namespace
}  // namespace orvel::driver
