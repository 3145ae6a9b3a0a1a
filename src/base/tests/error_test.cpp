#include "base/error.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/result.h"

namespace orvel {
namespace {

TEST(ErrorTest, WrapKeepsCauseAndFindsCodeTwoDeep) {
  const Error inner = Error::FromWindows(5, "Access is denied.");
  const Error middle = Errorf("unable to set routes: %w", inner);
  const Error outer = Errorf("Error configuring interface: %w", middle);
  EXPECT_EQ(outer.Message(),
            "Error configuring interface: unable to set routes: Access is denied.");
  EXPECT_EQ(outer.WindowsCode(), std::nullopt);
  EXPECT_EQ(FindWindowsCode(outer), 5u);
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Message(), "unable to set routes: Access is denied.");
  EXPECT_TRUE(HasWindowsCode(outer, 5));
  EXPECT_FALSE(HasWindowsCode(outer, 2));
}

TEST(ErrorTest, NoCodeAnywhere) {
  const Error e = Errorf("context: %w", Error("plain"));
  EXPECT_EQ(FindWindowsCode(e), std::nullopt);
}

TEST(ErrorTest, KindsAreFoundThroughWrapping) {
  const Error e = Errorf("reading: %w", Error::OfKind(kEndOfFile));
  EXPECT_TRUE(IsKind(e, kEndOfFile));
  EXPECT_FALSE(IsKind(e, kShortWrite));
  EXPECT_EQ(e.Message(), "reading: EOF");
}

TEST(ErrorTest, WindowsCodeWithoutMessageUsesSystemText) {
  // The exact wording is the system's (Wine words some codes differently).
  const std::string text = Error::FromWindows(2).Message();
  EXPECT_FALSE(text.empty());
  // The fallback text would mean that the system's text for code 2 was not found.
  EXPECT_EQ(text.find("winapi error"), std::string::npos) << text;
  EXPECT_EQ(Error::FromWindows(0x2233'4455).Message(), "winapi error #573785173");
}

Result<int> Half(int v) {
  if (v % 2 != 0) return Error("odd");
  return v / 2;
}

Status Chain(int v) {
  // An even `v` passes through and its half is dropped; for an odd one the macro moves the Error
  // out of the Result<int> and returns it as a Status.
  ORVEL_RETURN_IF_ERROR(Half(v));
  return Ok();
}

TEST(ResultTest, ValueAndError) {
  EXPECT_EQ(*Half(4), 2);
  EXPECT_FALSE(Half(3).ok());
  EXPECT_EQ(Half(3).error().Message(), "odd");
  EXPECT_TRUE(Chain(2).ok());
  EXPECT_EQ(Chain(1).error().Message(), "odd");
}

}  // namespace
}  // namespace orvel
