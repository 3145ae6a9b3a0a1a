/*
 * Checks the configuration parser from text to Config, together with the tunnel name rules, the
 * number conversion and the decoding of files in unknown encodings. Most cases append a few lines
 * to a small valid configuration, so that the appended part alone decides the outcome. Accepted
 * text goes through parse, which hands back the Config, and refused text through errorOf, which
 * hands back the full message. The messages are compared whole, so they also pin which values are
 * hidden when a fault is quoted.
 */
#include "conf/parser.h"

#include <gtest/gtest.h>

#include "conf/number.h"
#include "conf/tests/test_keys.h"
#include "conf/tunnel_name.h"

namespace orvel::conf {
namespace {

const std::string kPrivate = keyOf(1).String();
const std::string kPublic = keyOf(2).String();
// Must stay below kPrivate, because globals of one file are initialized in the order they are
// written. The final newline lets a test append further [Interface] lines or a new section.
const std::string kHeader = "[Interface]\nPrivateKey = " + kPrivate + "\n";

// Accepted text yields "<ok>", which matches no expected message, so a fault that goes unnoticed
// fails the comparison.
std::string errorOf(std::string_view text, std::string_view name = "wg0") {
  auto config = FromWgQuick(text, name);
  if (config.ok()) return "<ok>";
  return config.error().Message();
}

Config parse(std::string_view text) {
  auto config = FromWgQuick(text, "wg0");
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns a Config. After a failure the caller goes on with an empty one.
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().Message());
  return config.ok() ? *config : Config();
}

TEST(TunnelNameTest, Rules) {
  // The last name has 32 characters, the longest accepted length; the list below has the same name
  // with one more. "con.a.b" passes although "con.txt" is refused as a device name with an
  // extension.
  const char* valid[] = {
      "a", "Orvel_Tunnel", "wg0", "a.b", "x=y+z-1", "con.a.b", "abcdefghijklmnopqrstuvwxyz012345"};
  for (const char* name : valid) EXPECT_TRUE(TunnelNameIsValid(name)) << name;
  const char* invalid[] = {"",
                           "abcdefghijklmnopqrstuvwxyz0123456",
                           ".hidden",
                           "trailing.",
                           "a b",
                           "a$b",
                           "a/b",
                           "CON",
                           "con",
                           "com1",
                           "lpt9.conf",
                           "con.txt",
                           "Lpt1.conf",
                           "a\tb",
                           "caf\xC3\xA9",
                           "a:b"};
  for (const char* name : invalid) EXPECT_FALSE(TunnelNameIsValid(name)) << name;
  // The length is given because a plain literal would end at the zero byte and be tested as the
  // valid name "a".
  EXPECT_FALSE(TunnelNameIsValid(std::string_view("a\0b", 3)));
}

TEST(ParserTest, MinimalInterface) {
  Config c = parse("[Interface]\nPrivateKey = " + kPrivate);
  EXPECT_EQ(c.Name, "wg0");
  EXPECT_EQ(c.Interface.PrivateKey, keyOf(1));
  EXPECT_TRUE(c.Interface.Addresses.empty());
  EXPECT_TRUE(c.Peers.empty());
}

TEST(ParserTest, FullConfiguration) {
  Config c = parse(
      "[INTERFACE]\n"
      "privateKey = " +
      kPrivate +
      "  # the secret\n"
      "# only a comment\n"
      "Address = 10.0.0.2/24, fd00::2/64\n"
      "Address = 10.0.0.3\n"
      "ListenPort = 51820\n"
      "MTU = 1400\nMTU = +1420\n"
      "DNS = 1.1.1.1, corp.example, fe80::1%3, 1.1.1.300\n"
      "PreUp = echo up\n"
      "Table = off\n"
      "\r\n"
      "[Peer]\n"
      "PUBLICKEY = " +
      kPublic +
      "\n"
      "PresharedKey = " +
      keyOf(3).String() +
      "\n"
      "AllowedIPs = 0.0.0.0/0\nAllowedIPs = ::/0\n"
      "Endpoint = [fe80::1%3]:51820\n"
      "PersistentKeepalive = 25\n");
  const auto& i = c.Interface;
  // Repeated Address lines add up: two entries from the first line and one from the second. An
  // address without a length gets the full one, here /32.
  ASSERT_EQ(i.Addresses.size(), 3u);
  EXPECT_EQ(i.Addresses[0].String(), "10.0.0.2/24");
  EXPECT_EQ(i.Addresses[1].String(), "fd00::2/64");
  EXPECT_EQ(i.Addresses[2].String(), "10.0.0.3/32");
  EXPECT_EQ(i.ListenPort, 51820);
  // A repeated single value replaces the earlier one, so 1420 wins over 1400. A leading plus sign
  // is accepted.
  EXPECT_EQ(i.MTU, 1420);
  ASSERT_EQ(i.DNS.size(), 2u);
  EXPECT_EQ(i.DNS[1].String(), "fe80::1%3");
  EXPECT_EQ(i.DNSSearch, (std::vector<std::string>{"corp.example", "1.1.1.300"}));
  EXPECT_EQ(i.PreUp, "echo up");
  EXPECT_TRUE(i.TableOff);
  ASSERT_EQ(c.Peers.size(), 1u);
  const Peer& p = c.Peers[0];
  EXPECT_EQ(p.PublicKey, keyOf(2));
  EXPECT_EQ(p.PresharedKey, keyOf(3));
  ASSERT_EQ(p.AllowedIPs.size(), 2u);
  EXPECT_EQ(p.AllowedIPs[1].String(), "::/0");
  // The brackets belong to the endpoint's syntax and are not kept in the host, while the zone is.
  EXPECT_EQ(p.Endpoint.Host, "fe80::1%3");
  EXPECT_EQ(p.Endpoint.Port, 51820);
  EXPECT_EQ(p.PersistentKeepalive, 25);
}

// The first peer is still open when [Interface] begins, so that header has to store it just as a
// following [Peer] would. Otherwise its key would be lost and one peer would remain.
TEST(ParserTest, InterfaceHeaderClosesPeer) {
  Config c = parse("[Peer]\nPublicKey = " + kPublic + "\n" + kHeader +
                   "[Peer]\nPublicKey = " + keyOf(4).String() + "\n");
  ASSERT_EQ(c.Peers.size(), 2u);
  EXPECT_EQ(c.Peers[0].PublicKey, keyOf(2));
  EXPECT_EQ(c.Peers[1].PublicKey, keyOf(4));
}

TEST(ParserTest, ValueForms) {
  EXPECT_EQ(parse(kHeader + "[Peer]\nPublicKey=" + kPublic + "\nPersistentKeepalive = off")
                .Peers[0]
                .PersistentKeepalive,
            0);
  // The lowest accepted MTU; 575 is refused in the Faults test.
  EXPECT_EQ(parse(kHeader + "MTU = 576").Interface.MTU, 576);
  // Unicode white space around keys and values: no-break space, ideographic
  // space, vertical tab, form feed.
  EXPECT_EQ(parse(kHeader + "\xC2\xA0MTU\v=\xC2\xA0"
                            "1420\xE3\x80\x80\f")
                .Interface.MTU,
            1420);
  EXPECT_EQ(parse(kHeader + "MTU = 65535").Interface.MTU, 65535);
  // Leading zeros do not switch to octal, in which the digit 8 would be a fault.
  EXPECT_EQ(parse(kHeader + "ListenPort = 0051820").Interface.ListenPort, 51820);
  // The largest 32-bit table number is accepted, and one more is a range error in the Faults test.
  // Numbers, "main" and "auto" leave TableOff false.
  EXPECT_FALSE(parse(kHeader + "Table = 4294967295").Interface.TableOff);
  EXPECT_FALSE(parse(kHeader + "Table = main\nTable = auto").Interface.TableOff);
  // An all-zero private key that is written out is accepted, so its presence must not be judged by
  // IsZero. A peer's all-zero public key, in contrast, counts as missing.
  Config zero = parse("[Interface]\nPrivateKey = " + Key().String());
  EXPECT_TRUE(zero.Interface.PrivateKey.IsZero());
  // The parts are joined with "|" because an IPv6 host has colons of its own, which would blur
  // where the host ends.
  auto endpoint = [](std::string_view v) {
    auto e = parseEndpoint(v);
    return e.ok() ? e->Host + "|" + std::to_string(e->Port) : e.error().Message();
  };
  EXPECT_EQ(endpoint("vpn.example.com:51820"), "vpn.example.com|51820");
  EXPECT_EQ(endpoint("[fd00::1]:51820"), "fd00::1|51820");
  EXPECT_EQ(endpoint("[::ffff:1.2.3.4]:1"), "::ffff:1.2.3.4|1");
  EXPECT_EQ(endpoint("1.2.3.4:0"), "1.2.3.4|0");
  // A zone makes the text an address, whose zone ("3/64") is dropped.
  EXPECT_EQ(parseIPCidr("address", "fe80::1%3/64")->String(), "fe80::1/128");
}

// Every reason with its offender, as the full message shows them.
TEST(ParserTest, Faults) {
  // The peer already has its public key, so the line a case appends is the one at fault.
  const std::string peer = kHeader + "[Peer]\nPublicKey = " + kPublic + "\n";
  struct Case {
    std::string text;
    std::string want;
  };
  // Endpoints are cut at the last colon, so "fd00::1:51820" gives the host "fd00::1", which then
  // lacks its brackets. A number that converts but is out of range, such as port 70000, is a parse
  // fault, while one too large for the conversion reports the conversion's error. A key cut to 43
  // letters has ten whole groups of four, so the fault lies in the group starting at byte 40.
  // Private and preshared keys leave the quotes empty, whereas a public key is shown.
  const Case cases[] = {
      {"[ Interface ]\nPrivateKey = x", "Line must occur in a section: \"[ (hidden)\""},
      {"PrivateKey = x", "Line must occur in a section: \"PrivateKey = (hidden)\""},
      {kHeader + "[Peers]", "Config key is missing an equals separator: \"[Peers]\""},
      {kHeader + "MTU =   # none", "Key must have a value: \"MTU =\""},
      {kHeader + "PublicKey = " + kPublic, "Invalid key for [Interface] section: \"publickey\""},
      {peer + "ListenPort = 1", "Invalid key for [Peer] section: \"listenport\""},
      {kHeader + "Address = 10.0.0.2/24,", "Two commas in a row: \"10.0.0.2/24,\""},
      {kHeader + "DNS = ,1.1.1.1", "Two commas in a row: \",1.1.1.1\""},
      {kHeader + "Address = 1.1.1.1, ,2.2.2.2", "Two commas in a row: \"1.1.1.1, ,2.2.2.2\""},
      {kHeader + "Address = 10.0.0.256", "Invalid IP address: : \"10.0.0.256\""},
      {peer + "Endpoint = host", "Missing port from endpoint: \"host\""},
      {peer + "Endpoint = :51820", "Invalid endpoint host: \"\""},
      {peer + "Endpoint = fd00::1:51820", "Brackets must contain an IPv6 address: \"fd00::1\""},
      {peer + "Endpoint = [1.2.3.4]:51820", "Brackets must contain an IPv6 address: \"[1.2.3.4]\""},
      {peer + "Endpoint = [::]]:1", "Brackets must contain an IPv6 address: \"[::]]\""},
      {peer + "Endpoint = ::1:1", "Brackets must contain an IPv6 address: \"::1\""},
      {peer + "Endpoint = h:65536", "Invalid port: \"65536\""},
      {peer + "Endpoint = h:-1", "Invalid port: \"-1\""},
      {kHeader + "ListenPort = 70000", "Invalid port: \"70000\""},
      {kHeader + "MTU = 575", "Invalid MTU: \"575\""},
      {peer + "PersistentKeepalive = 65536", "Invalid persistent keepalive: \"65536\""},
      {peer + "PersistentKeepalive = -1", "Invalid persistent keepalive: \"-1\""},
      {"[Interface]\nPrivateKey = " + kPrivate.substr(0, 43),
       "Invalid key: illegal base64 data at input byte 40: \"\""},
      {"[Interface]\nPrivateKey = AAAAAAAAAAAAAAAAAAAAAA==",
       "Keys must decode to exactly 32 bytes: \"\""},
      {peer + "PresharedKey = A*", "Invalid key: illegal base64 data at input byte 1: \"\""},
      {kHeader + "[Peer]\nPublicKey = AAAAAAAAAAAAAAAAAAAAAA==",
       "Keys must decode to exactly 32 bytes: \"AAAAAAAAAAAAAAAAAAAAAA==\""},
      {kHeader + "[Peer]\nPublicKey = " + kPublic.substr(0, 43),
       "Invalid key: illegal base64 data at input byte 40: \"" + kPublic.substr(0, 43) + "\""},
      {"[Peer]\nPublicKey = " + kPublic,
       "An interface must have a private key: \"[none specified]\""},
      {"", "An interface must have a private key: \"[none specified]\""},
      {kHeader + "[Peer]\nEndpoint = h:1", "All peers must have public keys: \"[none specified]\""},
      {kHeader + "[Peer]\nPublicKey = " + Key().String(),
       "All peers must have public keys: \"[none specified]\""},
      // Number conversions report themselves.
      {kHeader + "Table = Off", "strconv.ParseUint: parsing \"Off\": invalid syntax"},
      {kHeader + "Table = 4294967296",
       "strconv.ParseUint: parsing \"4294967296\": value out of range"},
      {kHeader + "Table = +1", "strconv.ParseUint: parsing \"+1\": invalid syntax"},
      {kHeader + "MTU = 1e3", "strconv.Atoi: parsing \"1e3\": invalid syntax"},
      {kHeader + "ListenPort = 99999999999999999999",
       "strconv.Atoi: parsing \"99999999999999999999\": value out of range"},
      {peer + "PersistentKeepalive = Off", "strconv.Atoi: parsing \"Off\": invalid syntax"},
      {peer + "Endpoint = h:", "strconv.Atoi: parsing \"\": invalid syntax"},
      {kHeader + "Key\xE2\x84\xAA = 1", "Invalid key for [Interface] section: \"keyk\""},
      {kHeader + "\xE2\x84\xAA\xE2\x84\xAA\xE2\x84\xAA = 1",
       "Invalid key for [Interface] section: \"kkk\""},
      {kHeader + "\xC3\x84 = 1", "Invalid key for [Interface] section: \"\xC3\xA4\""},
      {kHeader + "\xFF = 1", "Invalid key for [Interface] section: \"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.want) << c.text;
  // The text itself is valid here, so the name alone causes the error. Control characters in it
  // are quoted as escapes.
  EXPECT_EQ(errorOf(kHeader, "con"), "Tunnel name is not valid: \"con\"");
  EXPECT_EQ(errorOf(kHeader, "a\tb"), "Tunnel name is not valid: \"a\\tb\"");
}

// The literal is split after \xAA because a hex escape takes in every hex digit that follows and
// would swallow the "e" of "ey".
TEST(ParserTest, KelvinSignMatchesKeyName) {
  // U+212A lower-cases to "k", so this is the private key line.
  Config c = parse(
      "[Interface]\nPrivate\xE2\x84\xAA"
      "ey = " +
      kPrivate);
  EXPECT_EQ(c.Interface.PrivateKey, keyOf(1));
}

TEST(ParserTest, NumberConversionErrorsCarryTheirKind) {
  // The place decides what the message may quote: "mtu" is on the list of shown keys, so the
  // faulty text stays readable.
  const TextPlace mtu = TextPlace::ValueOf("mtu");
  auto r = atoi("x", mtu);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsKind(r.error(), kNumberSyntax));
  // The range is that of a signed 64-bit integer: -2^63 still converts, while +2^63 is one too
  // many.
  EXPECT_EQ(*atoi("-9223372036854775808", mtu), INT64_MIN);
  EXPECT_TRUE(IsKind(atoi("9223372036854775808", mtu).error(), kNumberRange));
  EXPECT_EQ(atoi("+", mtu).error().Message(), "strconv.Atoi: parsing \"+\": invalid syntax");
  EXPECT_TRUE(IsKind(FromWgQuick("x", "wg0").error(), kParseError));
}

// Takes ASCII only, since each character becomes one unit whose high byte is zero: "A" is 00 41 in
// big-endian order and 41 00 in little-endian.
std::string utf16(std::string_view ascii, bool big_endian, bool bom) {
  std::string out;
  if (bom) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

TEST(ParserTest, Encodings) {
  std::string crlf = "[Interface]\r\nPrivateKey = " + kPrivate + "\r\n";
  for (bool big_endian : {false, true}) {
    for (bool bom : {false, true}) {
      // Little-endian text without a mark is the hardest of the four: the mark-based attempt takes
      // it as big-endian, so it is left to the last decoding.
      auto c = FromWgQuickWithUnknownEncoding(utf16(crlf, big_endian, bom), "wg0");
      ASSERT_TRUE(c.ok()) << big_endian << bom << c.error().Message();
      EXPECT_EQ(c->Interface.PrivateKey, keyOf(1));
    }
  }
  auto bom8 = FromWgQuickWithUnknownEncoding("\xEF\xBB\xBF" + crlf, "wg0");
  // A UTF-8 byte-order mark is not stripped. It stays glued to the header, which is then no
  // section header but a line outside a section, and the message shows the mark as an escape.
  ASSERT_FALSE(bom8.ok());
  EXPECT_EQ(bom8.error().Message(), "Line must occur in a section: \"\\ufeff[Interface]\"");
  // The raw text's error wins over those of the decodings.
  auto bad = FromWgQuickWithUnknownEncoding(kHeader + "MTU = 1", "wg0");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "Invalid MTU: \"1\"");
  // Ill-formed UTF-8 inside a comment is replaced by the first decoding.
  EXPECT_TRUE(FromWgQuickWithUnknownEncoding(kHeader + "# \xFF\xFE", "wg0").ok());
}

}  // namespace
}  // namespace orvel::conf
