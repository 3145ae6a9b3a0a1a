// DropAllPrivileges against this test process's own token, through the real
// token functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "elevate/privileges.h"

namespace orvel::elevate {
namespace {

// One privilege copied out of the token's list, so it stays valid after the query buffer is gone.
struct HeldPrivilege {
  LUID luid;
  DWORD attributes;
};

std::vector<HeldPrivilege> currentPrivileges() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  // Called with no buffer only to learn the byte count left in size. It reports failure for want
  // of room, which is expected, so the result is not checked.
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size));
  CloseHandle(token);
  // TOKEN_PRIVILEGES is a header followed by PrivilegeCount entries in the same block, so list
  // points into buffer and must not outlive it.
  const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  std::vector<HeldPrivilege> held;
  for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
    // Windows removes a privilege from the list; some versions of Wine mark
    // it removed instead.
    if (list->Privileges[i].Attributes & SE_PRIVILEGE_REMOVED) continue;
    held.push_back({list->Privileges[i].Luid, list->Privileges[i].Attributes});
  }
  return held;
}

LUID luidOf(const wchar_t* name) {
  LUID luid{};
  EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &luid));
  return luid;
}

bool sameLuid(LUID a, LUID b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

// A privilege removed from a token cannot be put back, so the call that keeps one must come before
// the call that removes all.
TEST(PrivilegesWin32, KeepsOnlyDriverLoadingThenRemovesEverything) {
  const LUID load_driver = luidOf(L"SeLoadDriverPrivilege");
  const auto before = currentPrivileges();
  ASSERT_FALSE(before.empty()) << "the test needs a token with privileges";
  // An ordinary user's token may lack this privilege; dropping must then leave nothing rather than
  // one entry.
  bool had_load_driver = false;
  for (const auto& p : before) had_load_driver |= sameLuid(p.luid, load_driver);

  ASSERT_TRUE(DropAllPrivileges(true).ok());
  const auto kept = currentPrivileges();
  // Fatal on mismatch, because kept[0] is read below.
  ASSERT_EQ(kept.size(), had_load_driver ? 1u : 0u);
  if (had_load_driver) {
    EXPECT_TRUE(sameLuid(kept[0].luid, load_driver));
  }

  ASSERT_TRUE(DropAllPrivileges(false).ok());
  EXPECT_TRUE(currentPrivileges().empty());
}

}  // namespace
}  // namespace orvel::elevate
