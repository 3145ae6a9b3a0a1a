/*
 * Pins down which texts IPAddress::Parse and IPPrefix::Parse accept and the single canonical text
 * each accepted value prints. Most tests walk a table, parsing a text and comparing String() with
 * the expected form, so parser and printer are checked together. The others look at the raw bytes,
 * the zone and the default route test.
 */
#include "conf/ip.h"

#include <gtest/gtest.h>

namespace orvel::conf {
namespace {

TEST(IPAddressTest, ParsesAndPrintsCanonically) {
  struct Case {
    const char* text;
    const char* canonical;
    AddressFamily family;
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4", AddressFamily::kIPv4},
      {"0.0.0.0", "0.0.0.0", AddressFamily::kIPv4},
      {"255.255.255.255", "255.255.255.255", AddressFamily::kIPv4},
      {"::", "::", AddressFamily::kIPv6},
      {"::1", "::1", AddressFamily::kIPv6},
      {"FD00:0:0:0:0:0:0:2", "fd00::2", AddressFamily::kIPv6},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", AddressFamily::kIPv6},
      {"2001:0db8:0000:0001:0001:0001:0001:0001", "2001:db8:0:1:1:1:1:1", AddressFamily::kIPv6},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7", AddressFamily::kIPv6},
      {"1::", "1::", AddressFamily::kIPv6},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4", AddressFamily::kIPv6},
      {"::ffff:0102:0304", "::ffff:1.2.3.4", AddressFamily::kIPv6},
      {"::1.2.3.4", "::102:304", AddressFamily::kIPv6},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", AddressFamily::kIPv6},
      {"fe80::1%3", "fe80::1%3", AddressFamily::kIPv6},
      {"fe80::1%eth0", "fe80::1%eth0", AddressFamily::kIPv6},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0", AddressFamily::kIPv6},
  };
  for (const auto& c : cases) {
    auto a = IPAddress::Parse(c.text);
    ASSERT_TRUE(a.has_value()) << c.text;
    EXPECT_EQ(a->String(), c.canonical) << c.text;
    EXPECT_EQ(a->Family(), c.family) << c.text;
  }
}

TEST(IPAddressTest, RejectsMalformedText) {
  // Among the less obvious refusals are a leading zero in a dotted part, a zone on an IPv4
  // address, an empty zone, and "::" beside eight written groups, where it would stand for none. A
  // dotted tail takes the place of two groups, so seven groups before it are one too many.
  const char* bad[] = {"",
                       "1.2.3",
                       "1.2.3.4.5",
                       "01.2.3.4",
                       "1.2.3.256",
                       "1.2.3.4%1",
                       "1.2.3.-4",
                       " 1.2.3.4",
                       "1.2.3.4 ",
                       ":",
                       ":1",
                       "1:",
                       "1:::2",
                       "1::2::3",
                       "12345::",
                       "1:2:3:4:5:6:7:8:9",
                       "1:2:3:4:5:6:7::8",
                       "fe80::1%",
                       "[::1]",
                       "::ffff:01.2.3.4",
                       "1.2.3.4:5",
                       "g::",
                       "%3",
                       "::1.2.3",
                       "1:2:3:4:5:6:7:1.2.3.4"};
  for (const char* text : bad) EXPECT_FALSE(IPAddress::Parse(text).has_value()) << text;
}

TEST(IPAddressTest, Bytes) {
  auto a = IPAddress::Parse("10.1.2.3");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ByteLength(), 4u);
  EXPECT_EQ(a->Bytes()[0], 10);
  EXPECT_EQ(a->Bytes()[3], 3);
  // The zone is kept apart from the 16 address bytes, so removing it changes the text but not the
  // address.
  auto b = IPAddress::Parse("fe80::1%12");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ByteLength(), 16u);
  EXPECT_EQ(b->Bytes()[0], 0xfe);
  EXPECT_EQ(b->Bytes()[15], 1);
  EXPECT_EQ(b->Zone(), "12");
  EXPECT_EQ(b->WithoutZone().String(), "fe80::1");
}

TEST(IPPrefixTest, KeepsHostBitsAndChecksLength) {
  struct Case {
    const char* text;
    const char* canonical;  // null: rejected
  };
  // The length must be plain decimal digits without sign or leading zero, at most 32 for IPv4 and
  // 128 for IPv6. A zone is refused in a prefix although IPAddress accepts one, and a bare address
  // is not a prefix here.
  const Case cases[] = {
      {"10.0.0.1/24", "10.0.0.1/24"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"::/0", "::/0"},
      {"FD00::2/64", "fd00::2/64"},
      {"10.0.0.1/32", "10.0.0.1/32"},
      {"::1/128", "::1/128"},
      {"10.0.0.1/33", nullptr},
      {"::1/129", nullptr},
      {"10.0.0.1/024", nullptr},
      {"10.0.0.1/+24", nullptr},
      {"10.0.0.1/", nullptr},
      {"fe80::1%3/64", nullptr},
      {"10.0.0.1", nullptr},
      {"/24", nullptr},
      {"10.0.0.1/2 4", nullptr},
  };
  for (const auto& c : cases) {
    auto p = IPPrefix::Parse(c.text);
    // Rejected rows must leave the loop here, as the checks below dereference the result.
    if (c.canonical == nullptr) {
      EXPECT_FALSE(p.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(p.has_value()) << c.text;
    EXPECT_EQ(p->String(), c.canonical);
  }
}

TEST(IPPrefixTest, DefaultRoute) {
  EXPECT_TRUE(IPPrefix::Parse("0.0.0.0/0")->IsDefaultRoute());
  EXPECT_TRUE(IPPrefix::Parse("::/0")->IsDefaultRoute());
  // A length of 0 is not enough: the address must be all zero as well, because host bits are kept
  // and not masked away.
  EXPECT_FALSE(IPPrefix::Parse("1.0.0.0/0")->IsDefaultRoute());
  EXPECT_FALSE(IPPrefix::Parse("0.0.0.0/1")->IsDefaultRoute());
  EXPECT_FALSE(IPPrefix::Parse("::/1")->IsDefaultRoute());
}

}  // namespace
}  // namespace orvel::conf
