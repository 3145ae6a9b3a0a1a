/*
 * Exercises Library and Adapter against a simulated driver that counts loads and export lookups,
 * records call order and can be told to fail. The first group shares a fixture whose log target
 * collects lines and times; it covers lazy loading, the adapter's life, error codes, configuration
 * and logging. The death tests build their own driver, since a failed load or a missing export
 * ends the process and only a child process can show that.
 */
#include "driver/wireguard_library.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "driver/tests/test_image.h"
#include "platform/libraries/sim/wireguard_driver.h"
#include "platform/time/sim/manual_clock.h"

namespace orvel::driver {
namespace {

using platform::WireGuardExport;

// The exact report as a regular expression. The Windows error's text is
// the system's own (it differs between Windows and Wine).
std::string exactly(std::string_view text) {
  std::string pattern = "^";
  for (char c : text) {
    // Escapes regular expression characters, so the dot in "wireguard.dll" matches only a dot.
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  // The anchors and the final newline make the report the whole of the error output, with nothing
  // before or after it.
  return pattern + "\n$";
}

platform::AdapterGuid guidOf(uint8_t first) {
  platform::AdapterGuid guid;
  guid.bytes[0] = first;
  return guid;
}

class WireGuardLibraryTest : public ::testing::Test {
 protected:
  // Attaching faults after library is built is early enough, because the library makes no driver
  // call until it is first used.
  WireGuardLibraryTest() : driver(clock), library(driver, target()) { driver.faults = &faults; }

  DriverLogTarget target() {
    DriverLogTarget t;
    t.ring_log_in_use = [] { return true; };
    t.write_with_timestamp = [this](std::string_view line, int64_t nanos) {
      // A message arrives on whichever thread the driver calls from, so lines and times share one
      // lock and stay in step.
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
      times.push_back(nanos);
    };
    return t;
  }

  std::unique_ptr<Adapter> create(std::string_view name = "wg0") {
    auto adapter = library.CreateAdapter(name, "WireGuard", guidOf(7));
    EXPECT_TRUE(adapter.ok());
    return adapter.ok() ? std::move(adapter).value() : nullptr;
  }

  // 2024-01-01 00:00 UTC in nanoseconds since 1970; the log test expects exactly this time back.
  platform::sim::ManualClock clock{1'704'067'200'000'000'000};
  platform::sim::CallFaults faults;
  platform::sim::WireGuardDriver driver;
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<int64_t> times;
  // Declared last, so it is destroyed before the driver and the vectors its log target fills.
  Library library;
};

TEST_F(WireGuardLibraryTest, LoadsOnceLazilyAndRegistersTheLoggerFirst) {
  EXPECT_EQ(driver.LoadCalls(), 0);
  auto adapter = create();
  EXPECT_EQ(driver.LoadCalls(), 1);
  EXPECT_EQ(driver.LoadedName(), "wireguard.dll");
  EXPECT_EQ(driver.LoadFlags(), 0xA00u);
  // The logger is in place before the first call that could log.
  EXPECT_EQ(driver.CallOrder(), (std::vector<WireGuardExport>{WireGuardExport::kSetLogger,
                                                              WireGuardExport::kCreateAdapter}));

  // Repeating the calls must not look anything up again: found exports are remembered one by one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(adapter->SetLogging(kAdapterLogOn).ok());
    EXPECT_TRUE(library.RunningVersion().ok());
  }
  EXPECT_EQ(driver.LoadCalls(), 1);
  EXPECT_EQ(driver.ExportLookups(WireGuardExport::kSetLogger), 1);
  EXPECT_EQ(driver.ExportLookups(WireGuardExport::kSetAdapterLogging), 1);
  EXPECT_EQ(driver.ExportLookups(WireGuardExport::kGetRunningDriverVersion), 1);
  // An export that nothing has called is not looked up, so a missing one matters only at its first
  // use.
  EXPECT_EQ(driver.ExportLookups(WireGuardExport::kSetAdapterState), 0);
}

// Eight threads race for the first call; one loads and finds the export while the others wait or
// take the fast path.
TEST_F(WireGuardLibraryTest, ConcurrentFirstUseLoadsOnce) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] { EXPECT_EQ(*library.RunningVersion(), 0x0001000Au); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(driver.LoadCalls(), 1);
  EXPECT_EQ(driver.ExportLookups(WireGuardExport::kGetRunningDriverVersion), 1);
}

TEST_F(WireGuardLibraryTest, AdapterLifecycle) {
  auto adapter = create();
  const auto info = driver.Adapter(adapter->Handle());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "wg0");
  EXPECT_EQ(info->tunnel_type, "WireGuard");
  EXPECT_EQ(info->guid, guidOf(7));
  EXPECT_EQ(adapter->LUID(), info->luid);
  EXPECT_NE(adapter->LUID(), 0u);

  EXPECT_EQ(*adapter->AdapterState(), kAdapterStateDown);
  ASSERT_TRUE(adapter->SetAdapterState(kAdapterStateUp).ok());
  EXPECT_EQ(*adapter->AdapterState(), kAdapterStateUp);

  adapter->Close();
  // The second call finds the handle already 0 and does nothing, hence the count of 1.
  adapter->Close();
  EXPECT_TRUE(driver.OpenAdapters().empty());
  EXPECT_EQ(faults.Count("WireGuardCloseAdapter"), 1);
}

TEST_F(WireGuardLibraryTest, DroppingAnAdapterClosesIt) {
  { auto adapter = create(); }
  EXPECT_TRUE(driver.OpenAdapters().empty());
  EXPECT_EQ(faults.Count("WireGuardCloseAdapter"), 1);
}

TEST_F(WireGuardLibraryTest, FailuresCarryTheWindowsError) {
  // Fails the next creation only, with code 5; the create() below then succeeds.
  faults.FailNext("WireGuardCreateAdapter", 1, 5);
  auto failed = library.CreateAdapter("wg0", "WireGuard", guidOf(1));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().WindowsCode(), 5u);

  auto adapter = create();
  auto duplicate = library.CreateAdapter("wg0", "WireGuard", guidOf(2));
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().WindowsCode(), 183u);

  faults.FailEvery("WireGuardSetAdapterState", 1168);
  EXPECT_EQ(adapter->SetAdapterState(kAdapterStateUp).error().WindowsCode(), 1168u);
  faults.FailEvery("WireGuardGetRunningDriverVersion", 2);
  EXPECT_EQ(library.RunningVersion().error().WindowsCode(), 2u);
}

TEST_F(WireGuardLibraryTest, ConfigurationIsDecodedOrRefused) {
  auto adapter = create();
  testing::TestImage image;
  image.Interface(6, 51820, 9, 1);
  image.Peer(5, 3, 25, 1);
  image.AllowedIP(2, 0, {0, 0, 0, 0});
  ASSERT_TRUE(adapter->SetConfiguration(image.bytes).ok());
  auto info = driver.Adapter(adapter->Handle());
  ASSERT_TRUE(info->configuration.has_value());
  EXPECT_EQ(info->configuration->listen_port, 51820);
  EXPECT_EQ(info->configuration->peers.size(), 1u);

  // Leaves 239 of 80 + 136 + 24 = 240 bytes, so the allowed IP is cut short. The refused image
  // must not count as a configuration that was set.
  image.bytes.pop_back();
  const Status refused = adapter->SetConfiguration(image.bytes);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().WindowsCode(), 87u);
  EXPECT_EQ(driver.Adapter(adapter->Handle())->configurations_set, 1);
}

TEST_F(WireGuardLibraryTest, DriverMessagesReachTheRingLogWithTheirTime) {
  ProcessLogger::Get().SetPrefix("[wg0] ");
  auto adapter = create();
  // Sent before logging is turned on, so it must be missing from lines.
  driver.EmitLog(adapter->Handle(), u"not logging yet");
  ASSERT_TRUE(adapter->SetLogging(kAdapterLogOn).ok());
  ASSERT_TRUE(adapter->SetAdapterState(kAdapterStateUp).ok());
  ProcessLogger::Get().SetPrefix("");
  // lock is declared after adapter and so released first, which leaves the mutex free while the
  // adapter closes.
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, (std::vector<std::string>{"[wg0] Logging enabled", "[wg0] Interface up"}));
  EXPECT_EQ(times, (std::vector<int64_t>{1'704'067'200'000'000'000, 1'704'067'200'000'000'000}));
}

class WireGuardLibraryDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the test program anew for a death test, so the statements before
  // EXPECT_EXIT run again in the child.
  WireGuardLibraryDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WireGuardLibraryDeathTest, LibraryThatCannotBeLoadedIsFatal) {
  platform::sim::WireGuardDriver driver;
  platform::sim::CallFaults faults;
  driver.faults = &faults;
  faults.FailEvery("LoadLibraryExW", 126);
  Library library(driver);
  EXPECT_EXIT((void)library.RunningVersion(), ::testing::ExitedWithCode(2),
              exactly("fatal error: Error loading wireguard.dll DLL: Unable to load library: " +
                      WindowsErrorText(126)));
}

TEST_F(WireGuardLibraryDeathTest, MissingExportIsFatal) {
  platform::sim::WireGuardDriver driver;
  driver.RemoveExport(WireGuardExport::kSetAdapterState);
  Library library(driver);
  auto adapter = library.CreateAdapter("wg0", "WireGuard", guidOf(1));
  ASSERT_TRUE(adapter.ok());
  EXPECT_EXIT((void)(*adapter)->SetAdapterState(kAdapterStateUp), ::testing::ExitedWithCode(2),
              exactly("fatal error: Error getting WireGuardSetAdapterState address: " +
                      WindowsErrorText(127)));
}

TEST_F(WireGuardLibraryDeathTest, MissingLoggerExportIsFatalAtLoad) {
  platform::sim::WireGuardDriver driver;
  driver.RemoveExport(WireGuardExport::kSetLogger);
  Library library(driver);
  // The caller asks for the version, but the logger is bound while loading, so its absence is what
  // gets reported.
  EXPECT_EXIT(
      (void)library.RunningVersion(), ::testing::ExitedWithCode(2),
      exactly("fatal error: Error getting WireGuardSetLogger address: " + WindowsErrorText(127)));
}

}  // namespace
}  // namespace orvel::driver
