/*
 * Pins down the messages, the exit status and the joining of a code with a failure. The exit
 * status cases build error chains with %w and check which number comes out and whether it counts
 * as service-specific. The joining cases check both the text and that the Windows code survives.
 */
#include "services/error_codes.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace orvel::services {
namespace {

TEST(ErrorCodes, MessagesOfKnownAndUnknownCodes) {
  EXPECT_EQ(String(Error::kSuccess), "No error");
  EXPECT_EQ(String(Error::kCreateNetworkAdapter), "Unable to create network adapter");
  EXPECT_EQ(String(Error::kRunScript),
            "An error occurred while running a configuration script command");
  EXPECT_EQ(String(Error::kWin32), "An internal Windows error has occurred");
  // 17 is the first value past the table, and the largest uint32_t shows that the range check is
  // unsigned.
  for (uint32_t unknown : {17u, 100u, 0xFFFFFFFFu}) {
    EXPECT_EQ(String(static_cast<Error>(unknown)), "An unknown error has occurred") << unknown;
  }
}

TEST(ErrorCodes, DetermineErrorCodeFindsWindowsCodeTwoWrapsDeep) {
  const orvel::Error inner = orvel::Error::FromWindows(5);
  // Two %w layers put the Windows code at the third level, so looking only at the outer error
  // would miss 5.
  const orvel::Error wrapped = Errorf("outer: %w", Errorf("middle: %w", inner));
  const auto exit = DetermineErrorCode(wrapped, Error::kCreateNetworkAdapter);
  EXPECT_FALSE(exit.service_specific);
  EXPECT_EQ(exit.code, 5u);
}

TEST(ErrorCodes, DetermineErrorCodeTakesOutermostWindowsCode) {
  const orvel::Error inner = orvel::Error::FromWindows(2);
  const orvel::Error outer = Errorf("x: %w", orvel::Error::FromWindows(87, "bad"));
  // 87 contributes only its text through %s, while %w links the error carrying 2.
  const auto exit = DetermineErrorCode(Errorf("%s: %w", outer.Message(), inner), Error::kRunScript);
  EXPECT_EQ(exit.code, 2u) << "another error's text brings no code with it; only the chain counts";
  const auto direct = DetermineErrorCode(outer, Error::kRunScript);
  EXPECT_EQ(direct.code, 87u);
}

TEST(ErrorCodes, DetermineErrorCodeWithoutWindowsCode) {
  // With no Windows code in the chain, kCreateNetworkAdapter itself becomes the status: 3, marked
  // service-specific.
  const auto with_code =
      DetermineErrorCode(Errorf("ctx: %w", orvel::Error("plain")), Error::kCreateNetworkAdapter);
  EXPECT_TRUE(with_code.service_specific);
  EXPECT_EQ(with_code.code, 3u);
  const auto nothing = DetermineErrorCode(std::nullopt, Error::kSuccess);
  EXPECT_FALSE(nothing.service_specific);
  EXPECT_EQ(nothing.code, 0u);
  // A failure with neither kind of code yields 0, the same status as no failure.
  const auto error_only = DetermineErrorCode(orvel::Error("plain"), Error::kSuccess);
  EXPECT_FALSE(error_only.service_specific);
  EXPECT_EQ(error_only.code, 0u);
}

TEST(ErrorCodes, CombineErrors) {
  EXPECT_FALSE(CombineErrors(std::nullopt, Error::kSuccess).has_value());

  const auto code_only = CombineErrors(std::nullopt, Error::kDropPrivileges);
  ASSERT_TRUE(code_only.has_value());
  EXPECT_EQ(code_only->Message(), "Unable to drop privileges");

  const orvel::Error cause = orvel::Error::FromWindows(14109, "script failed");
  const auto combined = CombineErrors(cause, Error::kRunScript);
  ASSERT_TRUE(combined.has_value());
  EXPECT_EQ(combined->Message(),
            "An error occurred while running a configuration script command: script failed");
  EXPECT_EQ(FindWindowsCode(*combined), 14109u);

  // kSuccess must not add its own message, so no "No error: " prefix appears.
  const auto unchanged = CombineErrors(cause, Error::kSuccess);
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->Message(), "script failed");

  // A code outside the table still counts as a code and puts the fallback text in front.
  const auto unknown = CombineErrors(orvel::Error("x"), static_cast<Error>(99));
  EXPECT_EQ(unknown->Message(), "An unknown error has occurred: x");
}

}  // namespace
}  // namespace orvel::services
