#include "base/windows_path.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Expected values are those of Go's path/filepath on Windows.
TEST(WindowsPathTest, Clean) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(C:\a\b\..\c)", R"(C:\a\c)"},
      {R"(C:/a//b/./c/)", R"(C:\a\b\c)"},
      {R"(\..\a)", R"(\a)"},
      {R"(..\a\..\..)", R"(..\..)"},
      {"", "."},
      {"C:", "C:."},
      {R"(C:\..)", R"(C:\)"},
      {R"(\\host\share\x\..)", R"(\\host\share\)"},
      {R"(\\host\share)", R"(\\host\share)"},
      {"a/../c:", R"(.\c:)"},
      {R"(dir\.\.\file)", R"(dir\file)"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(WindowsPathClean(in), want) << in;
}

TEST(WindowsPathTest, JoinAndDir) {
  EXPECT_EQ(WindowsPathJoin(R"(C:\dir)", "f.exe"), R"(C:\dir\f.exe)");
  EXPECT_EQ(WindowsPathJoin(R"(C:\)", "f"), R"(C:\f)");
  EXPECT_EQ(WindowsPathJoin("C:", "f"), "C:f");
  EXPECT_EQ(WindowsPathJoin(R"(C:\dir\)", R"(\f)"), R"(C:\dir\f)");
  EXPECT_EQ(WindowsPathJoin(R"(C:\dir)", R"(..\x)"), R"(C:\x)");
  EXPECT_EQ(WindowsPathJoin("", "orvel.log"), "orvel.log");
  EXPECT_EQ(WindowsPathJoin(R"(C:\dir)", ""), R"(C:\dir)");

  EXPECT_EQ(WindowsPathDir(R"(C:\a\b.exe)"), R"(C:\a)");
  EXPECT_EQ(WindowsPathDir(R"(C:\b.exe)"), R"(C:\)");
  EXPECT_EQ(WindowsPathDir(R"(\\host\share\b.exe)"), R"(\\host\share\)");
  EXPECT_EQ(WindowsPathDir("b.exe"), ".");
  EXPECT_EQ(WindowsPathDir(R"(C:\a\.\b\..\c\d.exe)"), R"(C:\a\c)");
}

}  // namespace
}  // namespace orvel
