// The storage ports against Windows itself (under Wine in CI): the
// registry's administrator switches and the creation of the data directory.
#include <windows.h>

#include <gtest/gtest.h>

#include "conf/storage.h"
#include "platform/files/config_directory.h"
#include "platform/system/registry.h"

namespace orvel::conf {
namespace {

TEST(StorageWindowsTest, AdminBoolReadsTheRegistry) {
  HKEY key = nullptr;
  // Needs the right to write under HKEY_LOCAL_MACHINE. The flag picks the 64-bit view of the
  // registry even for a 32-bit process.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\WireGuard", 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1, zero = 0;
  // Only a bit above the low 32 is set, so a truncated read would give false.
  const ULONGLONG big = 1ull << 40;
  RegSetValueExW(key, L"OrvelTestOne", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExW(key, L"OrvelTestZero", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  RegSetValueExW(key, L"OrvelTestQword", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), 8);
  // Four bytes are the character and its terminator, two bytes each.
  RegSetValueExW(key, L"OrvelTestText", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 4);
  // Built after the key exists, because AdminKey remembers a failed open.
  AdminKey admin(platform::SystemRegistry());
  EXPECT_TRUE(admin.AdminBool("OrvelTestOne"));
  EXPECT_FALSE(admin.AdminBool("OrvelTestZero"));
  EXPECT_TRUE(admin.AdminBool("OrvelTestQword"));
  EXPECT_FALSE(admin.AdminBool("OrvelTestText"));
  EXPECT_FALSE(admin.AdminBool("OrvelTestMissing"));
  // Removes only the test's own values; the key itself stays, since an installation may use it.
  for (const wchar_t* name :
       {L"OrvelTestOne", L"OrvelTestZero", L"OrvelTestQword", L"OrvelTestText"}) {
    RegDeleteValueW(key, name);
  }
  RegCloseKey(key);
}

TEST(StorageWindowsTest, CreatesTheDataDirectory) {
  RootDirectoryCache cache(platform::SystemConfigDirectory());
  // Gives the path without creating it, to compare with the created one.
  auto expected = cache.RootDirectory(false);
  ASSERT_TRUE(expected.ok()) << expected.error().Message();
  auto data = cache.RootDirectory(true);
  ASSERT_TRUE(data.ok()) << data.error().Message();
  EXPECT_EQ(*data, *expected);
  const DWORD attributes = GetFileAttributesA(data->c_str());
  // The failure value has all bits set and would pass the directory check below.
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(*cache.LogFile(true), *data + "\\log.bin");
}

}  // namespace
}  // namespace orvel::conf
