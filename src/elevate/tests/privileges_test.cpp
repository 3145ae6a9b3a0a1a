/*
 * Checks DropAllPrivileges against a simulated token: which privileges survive, which error comes
 * back, and that no token stays open. Each test sets the token's privileges, makes the call and
 * reads the resulting list back. Failures are injected either by the name of the Windows call or
 * by distorting the sizes the token query reports.
 */
#include "elevate/privileges.h"

#include <gtest/gtest.h>

#include "platform/security/sim/token.h"

namespace orvel::elevate {
namespace {

using Privilege = platform::sim::TokenApi::Privilege;
using platform::sim::CallFaults;

constexpr uint32_t kEnabled = 0x2;

class PrivilegesTest : public ::testing::Test {
 protected:
  uint64_t luid(const char* name) { return api.LuidOf(name); }
  platform::sim::TokenApi api;
};

TEST_F(PrivilegesTest, DriverLoadingAloneIsKeptOrRemoved) {
  api.SetPrivileges({{luid("SeLoadDriverPrivilege"), kEnabled}});
  ASSERT_TRUE(DropAllPrivileges(api, true).ok());
  ASSERT_EQ(api.Privileges().size(), 1u);
  EXPECT_EQ(api.Privileges()[0].luid, luid("SeLoadDriverPrivilege"));
  // The loop skips the kept entry, so it goes back with the attributes it was read with.
  EXPECT_EQ(api.Privileges()[0].attributes, kEnabled);

  ASSERT_TRUE(DropAllPrivileges(api, false).ok());
  EXPECT_TRUE(api.Privileges().empty());
  EXPECT_EQ(api.OpenTokens(), 0);
  EXPECT_EQ(api.LastDesiredAccess(), 0x000200E8u);
}

// Entries are matched by the whole 64-bit LUID and not by attributes: the driver-loading privilege
// stays although it is disabled, and 0x1'0000'0005 is read as low half 5 and high half 1.
TEST_F(PrivilegesTest, EverythingElseIsRemoved) {
  api.SetPrivileges({{luid("SeDebugPrivilege"), kEnabled},
                     {luid("SeLoadDriverPrivilege"), 0},
                     {luid("SeChangeNotifyPrivilege"), kEnabled | 1},
                     {0x1'0000'0005, kEnabled}});  // an identifier with a high half
  ASSERT_TRUE(DropAllPrivileges(api, true).ok());
  ASSERT_EQ(api.Privileges().size(), 1u);
  EXPECT_EQ(api.Privileges()[0].luid, luid("SeLoadDriverPrivilege"));
}

TEST_F(PrivilegesTest, EmptyListIsFine) {
  ASSERT_TRUE(DropAllPrivileges(api, true).ok());
  EXPECT_EQ(api.OpenTokens(), 0);
}

// The lookup case needs retain set, because the name is looked up only then. A single fired fault
// shows that the function stops at the first error without retrying.
TEST_F(PrivilegesTest, FailuresAreReturnedAndTheTokenClosed) {
  struct Case {
    const char* call;
    bool retain;
    uint32_t code;
  } cases[] = {{"LookupPrivilegeValueW", true, 1313},
               {"OpenProcessToken", false, 5},
               {"AdjustTokenPrivileges", false, 1300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    platform::sim::TokenApi fresh;
    CallFaults faults;
    fresh.faults = &faults;
    fresh.SetPrivileges({{fresh.LuidOf("SeDebugPrivilege"), kEnabled}});
    faults.FailEvery(c.call, c.code);
    const Status status = DropAllPrivileges(fresh, c.retain);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().WindowsCode(), c.code);
    EXPECT_EQ(fresh.OpenTokens(), 0);
    EXPECT_EQ(faults.Fired(), 1);
  }
  // Without the retain flag the privilege name is never looked up.
  platform::sim::TokenApi no_lookup;
  CallFaults faults;
  no_lookup.faults = &faults;
  faults.FailEvery("LookupPrivilegeValueW", 1313);
  EXPECT_TRUE(DropAllPrivileges(no_lookup, false).ok());
  EXPECT_EQ(faults.Count("LookupPrivilegeValueW"), 0);
}

TEST_F(PrivilegesTest, BufferChecks) {
  api.SetPrivileges({{luid("SeDebugPrivilege"), kEnabled}});
  // Both sizes are below the four bytes of the count, so no buffer is read.
  for (uint32_t size : {0u, 3u}) {
    api.OverrideReportedSize(size);
    const Status status = DropAllPrivileges(api, false);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Message(), "GetTokenInformation failed to provide a buffer size");
  }
  api.OverrideReportedSize(std::nullopt);

  // The second query now returns a length that differs from the first one's, which is refused
  // before the count is used.
  api.ShortenRead(1);
  Status status = DropAllPrivileges(api, false);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "GetTokenInformation returned incomplete data");
  api.ShortenRead(0);

  // A size that is large enough for the count but not for the entries it
  // claims: the read then fails like Windows does with a short buffer.
  api.OverrideReportedSize(8);
  // Eight bytes pass the minimum of four, but one entry needs 4 + 12 = 16, so the error is the
  // read's own and the count check is not reached.
  status = DropAllPrivileges(api, false);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().WindowsCode(), 122u);
  EXPECT_EQ(api.OpenTokens(), 0);
  // None of the failed calls got as far as adjusting the token.
  EXPECT_EQ(api.Privileges().size(), 1u);
}

}  // namespace
}  // namespace orvel::elevate
