/*
 * Checks the byte image that ToDriverConfiguration builds from a Config, then the display strings
 * of Bytes, Endpoint and HandshakeTime. The image tests convert a Config and read fields back at
 * fixed offsets with the little-endian helpers. The layout they pin is an 80-byte interface
 * record, then for each peer a 136-byte record followed directly by its 24-byte allowed IPs.
 */
#include "conf/driver_image.h"

#include <gtest/gtest.h>

#include "conf/parser.h"
#include "conf/tests/test_keys.h"

namespace orvel::conf {
namespace {

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned first: a uint8_t promotes to int, where a value of 128 or
  // more shifted by 24 would reach the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
bool allZero(const std::vector<uint8_t>& b, size_t at, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (b[at + i] != 0) return false;
  }
  return true;
}

// Each text in `allowed` must be a well-formed prefix, since the parse result is dereferenced
// here. An empty host stands for a peer without an endpoint.
Peer peerWith(std::vector<const char*> allowed, std::string host = "", uint16_t port = 0) {
  Peer p;
  p.PublicKey = keyOf(2);
  for (const char* a : allowed) p.AllowedIPs.push_back(*parseIPCidr("allowedips", a));
  p.Endpoint = {std::move(host), port};
  return p;
}

TEST(DriverImageTest, NoPeers) {
  Config c;
  c.Interface.PrivateKey = keyOf(0xAB);
  c.Interface.ListenPort = 51820;
  auto image = ToDriverConfiguration(c);
  ASSERT_EQ(image.size, 80u);
  ASSERT_EQ(image.image.size(), 80u);
  EXPECT_EQ(u32(image.image, 0), 6u);
  EXPECT_EQ(u16(image.image, 4), 51820);
  // The 32 key bytes lie at 6 to 37, right after the port with no padding; the first and the last
  // are checked.
  EXPECT_EQ(image.image[6], 0xAB);
  EXPECT_EQ(image.image[37], 0xAB);
  EXPECT_TRUE(allZero(image.image, 38, 32));  // no public key
  EXPECT_EQ(u32(image.image, 72), 0u);
  EXPECT_TRUE(allZero(image.image, 76, 4));
}

TEST(DriverImageTest, RecordsFollowEachOther) {
  Config c;
  c.Peers.push_back(peerWith({"10.1.2.3/8", "fd00::1/64", "0.0.0.0/0"}, "192.0.2.1", 51820));
  c.Peers.push_back(peerWith({}, "vpn.example.com", 1));
  c.Peers[1].PublicKey = keyOf(9);
  c.Peers[1].PersistentKeepalive = 25;
  auto image = ToDriverConfiguration(c);
  const auto& b = image.image;
  // 80 for the interface, 136 + 3 * 24 for the first peer and 136 for the second make 424.
  ASSERT_EQ(image.size, 424u);
  ASSERT_EQ(b.size(), 424u);
  EXPECT_EQ(u32(b, 72), 2u);
  // First peer: flags 13 (public key, keepalive, endpoint), IPv4 endpoint.
  const size_t p1 = 80;
  EXPECT_EQ(u32(b, p1), 13u);
  EXPECT_EQ(u32(b, p1 + 4), 0u);
  EXPECT_EQ(b[p1 + 8], 2);
  EXPECT_TRUE(allZero(b, p1 + 40, 32));
  EXPECT_EQ(u16(b, p1 + 76), 2);
  // Unlike ListenPort, the endpoint's port is stored high byte first: 51820 is 202 * 256 + 108.
  EXPECT_EQ(b[p1 + 78], 51820 >> 8);
  EXPECT_EQ(b[p1 + 79], 51820 & 0xFF);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + p1 + 80, b.begin() + p1 + 84),
            (std::vector<uint8_t>{192, 0, 2, 1}));
  EXPECT_TRUE(allZero(b, p1 + 84, 44));
  EXPECT_EQ(u32(b, p1 + 128), 3u);
  // Its allowed IPs, unmasked.
  const size_t a1 = p1 + 136;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + a1, b.begin() + a1 + 4),
            (std::vector<uint8_t>{10, 1, 2, 3}));
  EXPECT_TRUE(allZero(b, a1 + 4, 12));
  EXPECT_EQ(u16(b, a1 + 16), 2);
  EXPECT_EQ(b[a1 + 18], 8);
  EXPECT_TRUE(allZero(b, a1 + 19, 5));
  const size_t a2 = a1 + 24;
  EXPECT_EQ(b[a2], 0xfd);
  EXPECT_EQ(b[a2 + 15], 1);
  EXPECT_EQ(u16(b, a2 + 16), 23);
  EXPECT_EQ(b[a2 + 18], 64);
  // Second peer right after the third allowed IP: a host name gets no
  // endpoint (flags 5) and a zero endpoint field.
  const size_t p2 = a1 + 3 * 24;
  EXPECT_EQ(p2, 288u);
  EXPECT_EQ(u32(b, p2), 5u);
  EXPECT_EQ(b[p2 + 8], 9);
  EXPECT_EQ(u16(b, p2 + 72), 25);
  EXPECT_TRUE(allZero(b, p2 + 76, 28));
  EXPECT_EQ(u32(b, p2 + 128), 0u);
}

TEST(DriverImageTest, PeerFlags) {
  struct Case {
    std::string host;
    uint8_t psk;
    uint32_t flags;
  };
  // The base is 5; a preshared key adds 2 and an endpoint that is an address adds 8, so "::1" with
  // a key gives 15. A host name adds nothing.
  const Case cases[] = {{"", 0, 5}, {"", 1, 7}, {"1.2.3.4", 0, 13}, {"::1", 1, 15}, {"name", 1, 7}};
  for (const auto& c : cases) {
    Config config;
    config.Peers.push_back(peerWith({}, c.host, 1));
    // Setting the last byte alone shows that the whole key decides the flag, not just its start.
    config.Peers[0].PresharedKey.bytes[31] = c.psk;
    auto image = ToDriverConfiguration(config);
    EXPECT_EQ(u32(image.image, 80), c.flags) << c.host << int(c.psk);
    EXPECT_EQ(image.image[80 + 40 + 31], c.psk);
  }
}

TEST(DriverImageTest, IPv6EndpointScope) {
  struct Case {
    const char* host;
    uint32_t scope;
  };
  // A decimal zone that fits 32 bits becomes the scope; a name, no zone or 4294967296 gives 0, and
  // the endpoint is still written.
  const Case cases[] = {{"fe80::1%12", 12},
                        {"fe80::1%eth0", 0},
                        {"fe80::1", 0},
                        {"fe80::1%4294967295", 4294967295u},
                        {"fe80::1%4294967296", 0}};
  for (const auto& c : cases) {
    Config config;
    config.Peers.push_back(peerWith({}, c.host, 443));
    auto image = ToDriverConfiguration(config);
    const auto& b = image.image;
    const size_t sa = 80 + 76;
    EXPECT_EQ(u32(b, 80), 13u) << c.host;
    EXPECT_EQ(u16(b, sa), 23);
    EXPECT_EQ(b[sa + 2], 1);
    EXPECT_EQ(b[sa + 3], 187);
    EXPECT_EQ(u32(b, sa + 4), 0u);  // flow information
    EXPECT_EQ(b[sa + 8], 0xfe);
    EXPECT_EQ(b[sa + 23], 1);
    EXPECT_EQ(u32(b, sa + 24), c.scope) << c.host;
  }
}

TEST(DisplayTest, Strings) {
  struct Case {
    std::string got;
    std::string want;
  };
  // The unit is chosen before rounding, so 1048575 bytes stay in KiB and print as 1,024.00. TiB is
  // kept even for 1500 of them.
  const Case cases[] = {
      {Bytes{0}.String(), "0\u00a0B"},
      {Bytes{1023}.String(), "1,023\u00a0B"},
      {Bytes{1024}.String(), "1.00\u00a0KiB"},
      {Bytes{1536}.String(), "1.50\u00a0KiB"},
      {Bytes{1048575}.String(), "1,024.00\u00a0KiB"},
      {Bytes{1048576}.String(), "1.00\u00a0MiB"},
      {Bytes{1073741824}.String(), "1.00\u00a0GiB"},
      {Bytes{1099511627776 * 1500}.String(), "1,500.00\u00a0TiB"},
      {(Endpoint{"vpn.example.com", 51820}).String(), "vpn.example.com:51820"},
      {(Endpoint{"fe80::1%3", 1}).String(), "[fe80::1%3]:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DisplayTest, HandshakeTime) {
  const int64_t now = 1'700'000'000'000'000'000;
  const int64_t second = 1'000'000'000;
  struct Case {
    int64_t at;
    const char* want;
  };
  // Times are compared by whole seconds, so now - 1 already falls in the previous second. Units
  // that come to zero are left out: a year of 365 days, a day and a minute name no hours or
  // seconds.
  const Case cases[] = {
      {now - 1, "1 second(s) ago"},  // another second, though only a nanosecond earlier
      {now + 999'999'999, "Now"},
      {now + second, "System clock wound backward!"},
      {now - 3661 * second, "1 hour(s), 1 minute(s), 1 second(s) ago"},
      {now - (31536000 + 86400 + 60) * second, "1 year(s), 1 day(s), 1 minute(s) ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(HandshakeTime{c.at}.StringAt(now), c.want);
}

}  // namespace
}  // namespace orvel::conf
