/*
 * Checks the lexical path functions against literal inputs and expected strings, without touching
 * a file system. The cases mix drives, UNC shares, relative paths and both kinds of separator,
 * since each takes its own branch in the code. The table loops stream the input into the failure
 * message, so a failing row can be identified.
 */
#include "base/windows_path.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace orvel {
namespace {

// Expected values are those of Go's path/filepath on Windows.
TEST(WindowsPathTest, Clean) {
  // A bare drive gains a "." while a bare UNC share does not. In "a/../c:" the ".\" stops the
  // remaining "c:" from turning into a drive.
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

TEST(WindowsPathTest, IsAbs) {
  for (const char* yes : {R"(C:\)", R"(c:/x)", R"(\\host\share\x)", R"(\\?\C:\x)"}) {
    EXPECT_TRUE(WindowsPathIsAbs(yes)) << yes;
  }
  // "C:x" still depends on the drive's current directory and "\x" on the current drive, so neither
  // is absolute.
  for (const char* no : {"", "C:", "C:x", R"(\x)", R"(x\y)", ".."}) {
    EXPECT_FALSE(WindowsPathIsAbs(no)) << no;
  }
}

TEST(WindowsPathTest, Rel) {
  // Letter case is ignored in the comparison only: the "X.dll" row keeps the target's spelling.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {R"(C:\a)", R"(C:\a\b\c.dll)", R"(b\c.dll)"},
      {R"(C:\a\)", R"(C:\a)", "."},
      {R"(C:\Program Files\Orvel)", R"(c:\program files\orvel\X.dll)", "X.dll"},
      {R"(C:\a\b)", R"(C:\a\c\d)", R"(..\c\d)"},
      {R"(C:\a\b)", R"(C:\)", R"(..\..)"},
      {R"(C:\)", R"(C:\x)", "x"},
      {R"(C:\a)", R"(C:\a\.\b\..\c)", "c"},
      {"a", R"(a\b)", "b"},
  };
  for (const auto& [base, target, want] : cases) {
    Result<std::string> rel = WindowsPathRel(base, target);
    ASSERT_TRUE(rel.ok()) << base << " " << target << ": " << rel.error().Message();
    EXPECT_EQ(*rel, want) << base << " " << target;
  }
  // These fail for different volumes, for a rooted path against a relative one, and for a base of
  // "..", whose own name is needed to get back down but cannot be known from the text.
  for (const auto& [base, target] : std::vector<std::pair<const char*, const char*>>{
           {R"(C:\a)", R"(D:\a)"}, {R"(C:\a)", "a"}, {"..", "a"}}) {
    EXPECT_FALSE(WindowsPathRel(base, target).ok()) << base << " " << target;
  }
}

}  // namespace
}  // namespace orvel
