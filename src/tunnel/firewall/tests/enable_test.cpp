// Enabling and disabling: all or nothing, one session at a time, errors
// wrapped with their location and Windows code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "platform/net/wfp_keys.h"
#include "tunnel/firewall/firewall_error.h"
#include "tunnel/firewall/tests/firewall_test_support.h"

namespace orvel::firewall {
namespace {

using ::testing::ContainsRegex;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

constexpr uint32_t kEngineError = 0x80320001;  // FWP_E_CALLOUT_NOT_FOUND, any engine code
constexpr size_t kRestrictedFilters = 35;      // with one server of each family

// One IPv4 and one IPv6 server, so that DNS confinement adds its filters for both families;
// kRestrictedFilters holds only for such a list.
const std::vector<conf::IPAddress>& servers() {
  static const std::vector<conf::IPAddress> list = {dns("10.64.0.1"), dns("fd00::53")};
  return list;
}

class EnableTest : public FirewallTest {
 protected:
  // Fails the `n`-th call of `call` from now on.
  void failNth(const char* call, int n) {
    // The count runs on over the whole test and includes failed calls, so the target is relative
    // to it. In the loop over filter adds, n = 1 fails call 1 and the good enable after it makes
    // 35 more, 36 in all; n = 2 then fails call 38.
    faults_.FailOnce(call, faults_.Count(call) + n, kEngineError);
  }
  // Checks both sides: the firewall's own idea of being off, and an engine that holds no object,
  // no pending work and no open session.
  void expectNothingLeft() {
    EXPECT_FALSE(FirewallEnabled());
    EXPECT_THAT(sim_.Filters(), IsEmpty());
    EXPECT_THAT(sim_.Providers(), IsEmpty());
    EXPECT_THAT(sim_.Sublayers(), IsEmpty());
    EXPECT_EQ(sim_.PendingObjects(), 0u);
    EXPECT_EQ(sim_.OpenSessions(), 0u);
  }
};

TEST_F(EnableTest, FailureAtEveryFilterAddLeavesNothingAndEnableWorksAgain) {
  // Each round fails one filter later than the last, up to the final one, so a partial rule set of
  // each length is rolled back once.
  for (int n = 1; n <= static_cast<int>(kRestrictedFilters); ++n) {
    SCOPED_TRACE(n);
    failNth("FwpmFilterAdd0", n);
    Status failed = EnableFirewall(kTunnelLuid, false, servers());
    ASSERT_FALSE(failed.ok());
    // The pattern starts at the path below the source root, so it also fails if an absolute build
    // path gets into the message.
    EXPECT_THAT(failed.error().Message(),
                MatchesRegex("Firewall error at tunnel/firewall/[a-z_]+\\.cpp:[0-9]+: .*"));
    EXPECT_EQ(FindWindowsCode(failed.error()), kEngineError);
    expectNothingLeft();
    // Count from a clean slate: every later enable adds all filters again.
    ASSERT_TRUE(EnableFirewall(kTunnelLuid, false, servers()).ok());
    EXPECT_EQ(sim_.Filters().size(), kRestrictedFilters);
    // Without this the next round would stop at the check for an enabled firewall and not reach
    // the filter that is meant to fail.
    DisableFirewall();
  }
}

// Every other engine or system call that fails leaves the firewall off, with
// the Windows code reachable; a failed GUID creation, not being one, passes
// as it is.
struct failingCall {
  const char* what;
  const char* call;
  bool wrapped;  // CoCreateGuid's failure is not a filtering-engine error
};

// Lets the test framework print a failing case by its short name instead of its raw bytes.
void PrintTo(const failingCall& c, std::ostream* os) { *os << c.what; }

class FailingCallTest : public EnableTest, public ::testing::WithParamInterface<failingCall> {};

TEST_P(FailingCallTest, LeavesTheFirewallOff) {
  const failingCall& c = GetParam();
  // The fixture is new for each case and its count starts at zero, so this hits the first such
  // call of the enable.
  failNth(c.call, 1);
  Status failed = EnableFirewall(kTunnelLuid, false, servers());
  ASSERT_FALSE(failed.ok());
  if (c.wrapped) {
    EXPECT_EQ(FindWindowsCode(failed.error()), kEngineError);
    EXPECT_THAT(failed.error().Message(),
                MatchesRegex("Firewall error at tunnel/firewall/[a-z_]+\\.cpp:[0-9]+: .*"));
    // Wrapped once, at the innermost place.
    EXPECT_THAT(failed.error().Message(),
                ::testing::Not(ContainsRegex("Firewall error.*Firewall")));
  } else {
    // The exact text, with no location in front, shows that the GUID failure passed through
    // runTransaction's wrapErr unchanged.
    EXPECT_EQ(failed.error().Message(), "CoCreateGuid failed: HRESULT 0x80320001");
  }
  expectNothingLeft();
  // The fault fires once, so this enable succeeds only if the failed one left no session or state
  // behind.
  EXPECT_TRUE(EnableFirewall(kTunnelLuid, false, servers()).ok());
}

// The cases are named by `what`, because test names allow only letters, digits and underscores,
// and a call such as GetTokenInformation(TokenGroups) has parentheses.
INSTANTIATE_TEST_SUITE_P(
    Calls, FailingCallTest,
    ::testing::Values(failingCall{"EngineOpen", "FwpmEngineOpen0", true},
                      failingCall{"TransactionBegin", "FwpmTransactionBegin0", true},
                      failingCall{"CreateGuid", "UuidCreate", false},
                      failingCall{"ProviderAdd", "FwpmProviderAdd0", true},
                      failingCall{"SubLayerAdd", "FwpmSubLayerAdd0", true},
                      failingCall{"ExecutablePath", "GetModuleFileNameW", true},
                      failingCall{"AppId", "FwpmGetAppIdFromFileName0", true},
                      failingCall{"TokenGroups", "GetTokenInformation(TokenGroups)", true},
                      failingCall{"SetEntriesInAcl", "SetEntriesInAclW", true},
                      failingCall{"SecurityDescriptor", "MakeSelfRelativeSD", true},
                      failingCall{"Commit", "FwpmTransactionCommit0", true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EnableTest, FailedBodyAbortsTheTransactionAndClosesTheSession) {
  // The 20th of 35 filters, so there is work both before and after the failure.
  failNth("FwpmFilterAdd0", 20);
  ASSERT_FALSE(EnableFirewall(kTunnelLuid, false, servers()).ok());
  EXPECT_EQ(faults_.Count("FwpmTransactionAbort0"), 1);
  EXPECT_EQ(faults_.Count("FwpmTransactionCommit0"), 0);
  EXPECT_EQ(faults_.Count("FwpmEngineClose0"), 1);
  EXPECT_EQ(faults_.Count("FwpmFilterAdd0"), 20);  // nothing after the first failure
}

TEST_F(EnableTest, SecondEnableFailsAndKeepsTheFirstSession) {
  ASSERT_TRUE(EnableFirewall(kTunnelLuid, false, servers()).ok());
  // A copy taken before the second attempt, to compare the whole filter list and not just its
  // size.
  const auto filters = sim_.Filters();
  // Other arguments than the first time: had they been applied, the filter list would change.
  Status second = EnableFirewall(kTunnelLuid, true, {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().Message(), "The firewall has already been enabled");
  // The refusal is a plain error and not an engine failure, so it carries no code and no location.
  EXPECT_FALSE(FindWindowsCode(second.error()).has_value());
  EXPECT_TRUE(FirewallEnabled());
  EXPECT_EQ(sim_.OpenSessions(), 1u);
  EXPECT_EQ(sim_.Filters(), filters);
  // Still one open in total: the second enable is refused before it reaches the engine.
  EXPECT_EQ(faults_.Count("FwpmEngineOpen0"), 1);
}

TEST_F(EnableTest, DisableWithoutSessionDoesNothing) {
  DisableFirewall();
  EXPECT_EQ(faults_.Count("FwpmEngineClose0"), 0);
  EXPECT_FALSE(FirewallEnabled());
}

TEST_F(EnableTest, DisableRemovesEverythingAndEnableDrawsNewKeys) {
  ASSERT_TRUE(EnableFirewall(kTunnelLuid, false, servers()).ok());
  // The keys are copied now because disabling removes the objects that hold them.
  const auto firstProvider = sim_.Providers().at(0).providerKey;
  const auto firstSublayer = sim_.Sublayers().at(0).subLayerKey;
  DisableFirewall();
  expectNothingLeft();

  ASSERT_TRUE(EnableFirewall(kTunnelLuid, false, servers()).ok());
  EXPECT_TRUE(FirewallEnabled());
  EXPECT_NE(sim_.Providers().at(0).providerKey, firstProvider);
  EXPECT_NE(sim_.Sublayers().at(0).subLayerKey, firstSublayer);
  // Provider and sublayer each draw a key of their own within one enable.
  EXPECT_NE(sim_.Providers().at(0).providerKey, sim_.Sublayers().at(0).subLayerKey);
  EXPECT_EQ(sim_.Filters().size(), kRestrictedFilters);
}

TEST(WrapErrTest, WrapsWindowsCodesOnceWithTheCallersLocation) {
  // The location is a default argument, evaluated at the call, so the message names this test's
  // file and not the one that defines wrapErr.
  Error wrapped = wrapErr(Error::FromWindows(5));
  EXPECT_THAT(wrapped.Message(),
              MatchesRegex("Firewall error at tunnel/firewall/tests/enable_test\\.cpp:[0-9]+: "
                           "Access is denied\\."));
  EXPECT_EQ(FindWindowsCode(wrapped), 5u);
  // Already wrapped, or not a Windows code: unchanged.
  EXPECT_EQ(wrapErr(wrapped).Message(), wrapped.Message());
  EXPECT_EQ(wrapErr(Error("plain")).Message(), "plain");
  // The added context hides the code from wrapErr, which asks only the outermost error, while
  // FindWindowsCode searches the causes too. That difference is what keeps an error from being
  // wrapped twice.
  EXPECT_EQ(wrapErr(Errorf("context: %w", Error::FromWindows(5))).Message(),
            "context: Access is denied.");
}

TEST(WrapErrTest, UnknownLocation) {
  Error wrapped = wrapErr(Error::FromWindows(5), std::source_location{});
  EXPECT_EQ(wrapped.Message(), "Firewall error at unknown location: Access is denied.");
  EXPECT_EQ(FindWindowsCode(wrapped), 5u);
}

}  // namespace
}  // namespace orvel::firewall
