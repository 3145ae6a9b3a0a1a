/*
 * Runs Decrypt against a fake DPAPI system to check how it compares names and reports failures,
 * without needing data protected by a real user account.
 */
#include "conf/dpapi/dpapi.h"

#include <gtest/gtest.h>

#include "platform/security/sim/dpapi.h"

namespace orvel::conf::dpapi {
namespace {

using platform::sim::FakeDpapi;

TEST(DecryptTest, ChecksTheStoredName) {
  FakeDpapi system;
  struct Case {
    std::string blob;
    const char* name;
    const char* want;  // plaintext, or the error message
  };
  // The near misses differ in case, by a missing last character and by an extra one, so a prefix
  // or case-blind comparison would fail here. An empty plaintext must still count as success.
  const Case cases[] = {
      {FakeDpapi::Protect("[Interface]", u"wg0"), "wg0", "[Interface]"},
      {FakeDpapi::Protect("", u"wg0"), "wg0", ""},
      {FakeDpapi::Protect("x", u"a"), "b", "input name does not match the stored name"},
      {FakeDpapi::Protect("x", u"wg0"), "WG0", "input name does not match the stored name"},
      {FakeDpapi::Protect("x", u"wg"), "wg0", "input name does not match the stored name"},
      {FakeDpapi::Protect("x", u"wg0x"), "wg0", "input name does not match the stored name"},
      {FakeDpapi::Protect("x", nullptr), "wg0", "decrypted data has no associated name"},
  };
  for (const auto& c : cases) {
    auto r = Decrypt(c.blob, c.name, system);
    EXPECT_EQ(r.ok() ? *r : r.error().Message(), c.want) << c.name;
  }
  // 1 is the value of CRYPTPROTECT_UI_FORBIDDEN, which has to be passed on failing cases too.
  for (uint32_t flags : system.Flags()) EXPECT_EQ(flags, 1u);
}

TEST(DecryptTest, SystemFailureIsWrapped) {
  FakeDpapi system;
  auto r = Decrypt("damaged", "wg0", system);
  ASSERT_FALSE(r.ok());
  // Searching backward from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(r.error().Message().rfind("unable to decrypt DPAPI protected data: ", 0), 0u);
  EXPECT_TRUE(HasWindowsCode(r.error(), 13));
}

}  // namespace
}  // namespace orvel::conf::dpapi
