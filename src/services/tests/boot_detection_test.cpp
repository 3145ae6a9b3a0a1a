/*
 * Checks boot detection against a simulated service query, and the banner text for both answers.
 * The tests set the parent process and start reason, then look at the result and, where it
 * matters, at the number of start-reason queries or the logged lines. A BootDetector keeps its
 * first answer, so a changed setup needs a new detector unless the caching itself is being tested.
 */
#include "services/boot_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/logger.h"
#include "platform/service/sim/service_query.h"
#include "platform/system/sim/os_version.h"
#include "services/start_banner.h"

namespace orvel::services {
namespace {

// Collects log lines while it lives. The callback holds `this`, so the destructor must detach it
// before `lines` is destroyed.
class CapturedLog {
 public:
  CapturedLog() {
    ProcessLogger::Get().SetOutput([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~CapturedLog() { ProcessLogger::Get().SetOutput(nullptr); }
  std::vector<std::string> lines;
};

TEST(BootDetection, NotAServiceIsFalseWithoutQueryOrLog) {
  CapturedLog log;
  platform::sim::ServiceQuery query;  // parent explorer.exe in session 1
  query.SetStartReason(kStartReasonAuto);
  BootDetector detector(query);
  EXPECT_FALSE(detector.StartedAtBoot());
  // The start reason alone would have given true; zero queries shows that the parent check ended
  // the work first.
  EXPECT_EQ(query.StartReasonQueries(), 0);
  EXPECT_TRUE(log.lines.empty());
}

TEST(BootDetection, ServicesExeOutsideSessionZeroIsNotTheServiceManager) {
  platform::sim::ServiceQuery query;
  query.SetParent(platform::ParentProcessInfo{1, "services.exe"});
  query.SetStartReason(kStartReasonAuto);
  EXPECT_FALSE(BootDetector(query).StartedAtBoot());
  query.SetParent(std::nullopt);  // the parent has already exited
  EXPECT_FALSE(BootDetector(query).StartedAtBoot());
  EXPECT_EQ(query.StartReasonQueries(), 0);
}

TEST(BootDetection, StartReasons) {
  // The reason is a bit mask tested against 0x2 | 0x10 = 0x12: 0x14 shares bit 0x10 and counts as
  // boot, while 0x8 shares none.
  struct Case {
    uint32_t reason;
    bool at_boot;
  } cases[] = {{0x1, false}, {0x2, true}, {0x10, true}, {0x4 | 0x10, true}, {0x8, false}};
  for (const auto& c : cases) {
    platform::sim::ServiceQuery query;
    // Upper case shows that the image name is compared without regard to case.
    query.SetParent(platform::ParentProcessInfo{0, "SERVICES.EXE"});
    query.SetStartReason(c.reason);
    EXPECT_EQ(BootDetector(query).StartedAtBoot(), c.at_boot) << c.reason;
  }
}

TEST(BootDetection, AnswerIsComputedOnce) {
  platform::sim::ServiceQuery query;
  query.StartAsService(kStartReasonAuto);
  BootDetector detector(query);
  EXPECT_TRUE(detector.StartedAtBoot());
  // Computing again would now give false, so the second true must be the kept answer.
  query.SetStartReason(0);
  EXPECT_TRUE(detector.StartedAtBoot());
  EXPECT_EQ(query.StartReasonQueries(), 1);
}

TEST(BootDetection, FailedQueriesAreLoggedOnceAndMeanFalse) {
  CapturedLog log;
  platform::sim::ServiceQuery query;
  query.FailParentQuery(5);  // the test failing still leads to the query
  query.SetStartReason(kStartReasonAuto);
  query.FailStartReasonQuery(6);
  BootDetector detector(query);
  EXPECT_FALSE(detector.StartedAtBoot());
  EXPECT_FALSE(detector.StartedAtBoot());
  // Logging happens inside the one-time computation, so the second call adds no line, and the
  // failed parent query logs none either.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Unable to determine service start reason: " + WindowsErrorText(6));
}

TEST(BootDetection, QueryUsesTheRecordedStatusHandle) {
  platform::SetCurrentServiceStatusHandle(0x1234);
  platform::sim::ServiceQuery query;
  query.StartAsService(kStartReasonDelayedAuto);
  EXPECT_TRUE(BootDetector(query).StartedAtBoot());
  EXPECT_EQ(query.LastStatusHandle(), 0x1234u);
  // The handle is shared by the whole process, so it is cleared for later tests.
  platform::SetCurrentServiceStatusHandle(0);
}

TEST(StartBanner, Texts) {
  EXPECT_EQ(StartingBanner(false, "WireGuard/1.0.1 (Windows 10.0.19045; amd64)"),
            "Starting WireGuard/1.0.1 (Windows 10.0.19045; amd64)");
  EXPECT_EQ(StartingBanner(true, "WireGuard/1.0.1 (Windows 10.0.19045; amd64)"),
            "Starting at boot WireGuard/1.0.1 (Windows 10.0.19045; amd64)");
}

}  // namespace
}  // namespace orvel::services
