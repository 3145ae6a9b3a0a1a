/*
 * Checks how DecodeConfigurationImage reads a driver configuration image and which images it
 * refuses. validImage builds one good image with TestImage: an interface record, then a peer
 * followed by its allowed IPs, then a second peer. One test compares the decoded fields with what
 * was written, another decodes an interface with no peers, and the last applies one kind of damage
 * at a time to a fresh copy and expects the same error code for it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "driver/tests/test_image.h"
#include "platform/libraries/sim/wireguard_driver_image.h"

namespace orvel::platform::sim {
namespace {

using driver::testing::TestImage;

// The records lie back to back: interface at 0, first peer at 80, its allowed IPs at 216 and 240,
// second peer at 264, end at 400. The offsets in the damage cases rely on this layout.
TestImage validImage() {
  TestImage image;
  image.Interface(6, 51820, 0x11, 2);
  const size_t first = image.Peer(1 | 4 | 8, 0x22, 25, 2);
  image.Endpoint4(first, 192, 0, 2, 1, 51820);
  image.AllowedIP(2, 8, {10, 1, 2, 3});
  image.AllowedIP(23, 0, {});
  const size_t second = image.Peer(1 | 4, 0x33, 0, 0);
  // IPv6 endpoint with a scope identifier on the second peer.
  image.put(second, 1 | 4 | 8, 4);
  // Endpoint4 writes IPv4 only, so the IPv6 endpoint goes in by hand: family at 76, port at 78
  // with its high byte first (0x01BB is 443), address from 84 to 99 (fe80::1), scope at 100.
  image.put(second + 76, 23, 2);
  image.bytes[second + 78] = 0x01;
  image.bytes[second + 79] = 0xBB;
  image.bytes[second + 84] = 0xFE;
  image.bytes[second + 85] = 0x80;
  image.bytes[second + 99] = 0x01;
  image.put(second + 100, 12, 4);
  return image;
}

TEST(ConfigurationImageDecode, ReadsEveryField) {
  const TestImage image = validImage();
  ASSERT_EQ(image.bytes.size(), 80u + 136 + 2 * 24 + 136);
  auto decoded = DecodeConfigurationImage(image.bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->flags, 6u);
  EXPECT_EQ(decoded->listen_port, 51820);
  EXPECT_EQ(decoded->private_key[0], 0x11);
  EXPECT_EQ(decoded->private_key[31], 0x11);
  EXPECT_EQ(decoded->public_key, ImageKey{});
  ASSERT_EQ(decoded->peers.size(), 2u);

  const ImagePeer& first = decoded->peers[0];
  EXPECT_EQ(first.public_key[5], 0x22);
  EXPECT_EQ(first.persistent_keepalive, 25);
  EXPECT_EQ(first.endpoint.family, kFamilyIPv4);
  EXPECT_EQ(first.endpoint.port, 51820);
  EXPECT_EQ(first.endpoint.address[0], 192);
  EXPECT_EQ(first.endpoint.address[3], 1);
  ASSERT_EQ(first.allowed_ips.size(), 2u);
  EXPECT_EQ(first.allowed_ips[0].family, kFamilyIPv4);
  EXPECT_EQ(first.allowed_ips[0].cidr, 8);
  EXPECT_EQ(first.allowed_ips[0].address[3], 3);
  EXPECT_EQ(first.allowed_ips[1].family, kFamilyIPv6);

  const ImagePeer& second = decoded->peers[1];
  EXPECT_EQ(second.endpoint.family, kFamilyIPv6);
  EXPECT_EQ(second.endpoint.port, 443);
  EXPECT_EQ(second.endpoint.address[0], 0xFE);
  EXPECT_EQ(second.endpoint.address[15], 0x01);
  EXPECT_EQ(second.endpoint.scope_id, 12u);
  EXPECT_TRUE(second.allowed_ips.empty());
}

TEST(ConfigurationImageDecode, InterfaceAloneIsEnough) {
  TestImage image;
  image.Interface(6, 0, 1, 0);
  auto decoded = DecodeConfigurationImage(image.bytes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded->peers.empty());
}

TEST(ConfigurationImageDecode, MalformedImagesAreRefused) {
  struct Case {
    const char* what;
    // Damages a valid image in place. Cutting 136 + 1 bytes, for example, leaves 263 of 400: the
    // second peer is gone and the first peer's last allowed IP, which ends at 264, lacks a byte.
    std::function<void(TestImage&)> damage;
  } cases[] = {
      {"empty", [](TestImage& i) { i.bytes.clear(); }},
      {"shorter than the interface", [](TestImage& i) { i.bytes.resize(79); }},
      {"a byte too many", [](TestImage& i) { i.bytes.push_back(0); }},
      {"last allowed IP cut", [](TestImage& i) { i.bytes.resize(i.bytes.size() - 136 - 1); }},
      {"peer count too large", [](TestImage& i) { i.put(72, 3, 4); }},
      {"peer count huge", [](TestImage& i) { i.put(72, 0xFFFFFFFF, 4); }},
      {"peer count too small", [](TestImage& i) { i.put(72, 1, 4); }},
      {"allowed-IP count huge", [](TestImage& i) { i.put(80 + 128, 0x7FFFFFFF, 4); }},
      {"unknown interface flag", [](TestImage& i) { i.put(0, 6 | 0x100, 4); }},
      {"unknown peer flag", [](TestImage& i) { i.put(80, 1 | 0x1000, 4); }},
      {"peer without public key", [](TestImage& i) { i.put(80, 4, 4); }},
      {"reserved word set", [](TestImage& i) { i.put(84, 1, 4); }},
      {"endpoint family unknown", [](TestImage& i) { i.put(80 + 76, 7, 2); }},
      {"allowed-IP family unknown", [](TestImage& i) { i.put(80 + 136 + 16, 0, 2); }},
      {"IPv4 prefix over 32", [](TestImage& i) { i.bytes[80 + 136 + 18] = 33; }},
      {"IPv6 prefix over 128", [](TestImage& i) { i.bytes[80 + 136 + 24 + 18] = 129; }},
  };
  for (const auto& c : cases) {
    TestImage image = validImage();
    c.damage(image);
    auto decoded = DecodeConfigurationImage(image.bytes);
    ASSERT_FALSE(decoded.ok()) << c.what;
    // 87 is ERROR_INVALID_PARAMETER.
    EXPECT_EQ(decoded.error().WindowsCode(), 87u) << c.what;
  }
}

}  // namespace
}  // namespace orvel::platform::sim
