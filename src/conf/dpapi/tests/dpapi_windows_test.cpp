// DPAPI for real: data protected with CryptProtectData under the current
// user is read back through our decryption and loader.
#include <dpapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "conf/dpapi/dpapi.h"
#include "conf/storage.h"

namespace orvel::conf::dpapi {
namespace {

// Encrypts for the current user and stores the description with the data. Windows allocates the
// output buffer, so its bytes are copied into the string before LocalFree releases it.
std::string protect(const std::string& plaintext, const wchar_t* description) {
  // DATA_BLOB has only a non-const pointer, hence the const_cast; CryptProtectData just reads its
  // input.
  DATA_BLOB in{static_cast<DWORD>(plaintext.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plaintext.data()))};
  DATA_BLOB out{};
  EXPECT_TRUE(CryptProtectData(&in, description, nullptr, nullptr, nullptr,
                               CRYPTPROTECT_UI_FORBIDDEN, &out));
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return blob;
}

const std::string kText =
    "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n";

TEST(DpapiWindowsTest, DecryptsWhatWindowsProtected) {
  auto plain = Decrypt(protect(kText, L"wg0"), "wg0");
  ASSERT_TRUE(plain.ok()) << plain.error().Message();
  EXPECT_EQ(*plain, kText);
}

TEST(DpapiWindowsTest, RefusesRenamedFiles) {
  auto plain = Decrypt(protect(kText, L"a"), "b");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().Message(), "input name does not match the stored name");
}

TEST(DpapiWindowsTest, DamagedBlob) {
  auto plain = Decrypt("not a blob", "wg0");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().Message().rfind("unable to decrypt DPAPI protected data: ", 0), 0u);
  // Which code Windows reports is left open; it only has to remain reachable through the wrapped
  // error.
  EXPECT_TRUE(FindWindowsCode(plain.error()).has_value());
}

TEST(DpapiWindowsTest, LoadsEncryptedFile) {
  wchar_t dir[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, dir), 0u);
  // The base name wg0 matches the description given to protect below, and the loaded config is
  // expected to carry it as its Name.
  std::wstring wpath = std::wstring(dir) + L"wg0.conf.dpapi";
  const std::string blob = protect(kText, L"wg0");
  {
    // The inner scope closes the stream, so the blob is fully written before it is loaded. Binary
    // mode keeps newline bytes inside the blob from being expanded.
    std::ofstream out(wpath, std::ios::binary);
    out << blob;
  }
  std::string path(wpath.begin(), wpath.end());  // ASCII temp path under Wine
  auto config = LoadFromPath(path);
  // Deleted ahead of the assertions, because a failing ASSERT_TRUE leaves the test at once and the
  // file would stay behind.
  DeleteFileW(wpath.c_str());
  ASSERT_TRUE(config.ok()) << config.error().Message();
  EXPECT_EQ(config->Name, "wg0");
  EXPECT_EQ(config->Interface.PrivateKey.bytes[0], 1);
}

}  // namespace
}  // namespace orvel::conf::dpapi
