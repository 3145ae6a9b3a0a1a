// The image the configuration builds is the image the driver reads: built
// by the configuration code, decoded like the driver does.
#include <gtest/gtest.h>

#include "conf/driver_image.h"
#include "platform/libraries/sim/wireguard_driver_image.h"

namespace orvel::platform::sim {
namespace {

// Distinct fill bytes let a key that lands in another key's field show up in the comparisons.
conf::Key keyOf(uint8_t fill) {
  conf::Key key;
  key.bytes.fill(fill);
  return key;
}

// Dereferences the parse result unchecked, so pass only text that parses as a prefix.
conf::IPPrefix prefix(std::string_view text) { return *conf::IPPrefix::Parse(text); }

// Three peers cover the endpoint forms: an IPv4 literal, an IPv6 literal with a scope, and a host
// name, which has no address to put into the image. The peers must come back in the order they
// were given.
TEST(ConfigurationImageRoundTrip, EveryFieldArrives) {
  conf::Config config;
  config.Name = "wg0";
  config.Interface.PrivateKey = keyOf(0xA1);
  config.Interface.ListenPort = 51820;

  conf::Peer v4;
  v4.PublicKey = keyOf(0xB2);
  v4.PresharedKey = keyOf(0xC3);
  v4.PersistentKeepalive = 25;
  v4.Endpoint = {"192.0.2.7", 443};
  v4.AllowedIPs = {prefix("10.1.2.3/8"), prefix("::/0")};
  conf::Peer v6;
  v6.PublicKey = keyOf(0xD4);
  // The "%12" suffix must arrive as the numeric scope identifier 12, apart from the address bytes.
  v6.Endpoint = {"fe80::1%12", 51821};
  conf::Peer unresolved;
  unresolved.PublicKey = keyOf(0xE5);
  unresolved.Endpoint = {"vpn.example.com", 1};
  unresolved.AllowedIPs = {prefix("192.168.0.0/16")};
  config.Peers = {v4, v6, unresolved};

  const conf::DriverConfiguration built = conf::ToDriverConfiguration(config);
  ASSERT_EQ(built.size, built.image.size());
  auto decoded = DecodeConfigurationImage(built.image);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();

  EXPECT_EQ(decoded->flags, kInterfaceHasPrivateKey | kInterfaceHasListenPort);
  EXPECT_EQ(decoded->listen_port, 51820);
  EXPECT_EQ(decoded->private_key, config.Interface.PrivateKey.bytes);
  EXPECT_EQ(decoded->public_key, ImageKey{});
  ASSERT_EQ(decoded->peers.size(), 3u);

  const ImagePeer& first = decoded->peers[0];
  // 15 is 1 + 2 + 4 + 8. The next peer has no preshared key and comes back with 13, without the 2;
  // the host-name peer has neither a preshared key nor a usable endpoint and comes back with 5,
  // without the 2 and the 8.
  EXPECT_EQ(first.flags, 15u);
  EXPECT_EQ(first.public_key, v4.PublicKey.bytes);
  EXPECT_EQ(first.preshared_key, v4.PresharedKey.bytes);
  EXPECT_EQ(first.persistent_keepalive, 25);
  EXPECT_EQ(first.endpoint.family, kFamilyIPv4);
  EXPECT_EQ(first.endpoint.port, 443);
  EXPECT_EQ(first.endpoint.address[0], 192);
  EXPECT_EQ(first.endpoint.address[3], 7);
  ASSERT_EQ(first.allowed_ips.size(), 2u);
  EXPECT_EQ(first.allowed_ips[0].family, kFamilyIPv4);
  EXPECT_EQ(first.allowed_ips[0].cidr, 8);
  EXPECT_EQ(first.allowed_ips[0].address[1], 1);  // host bits kept
  EXPECT_EQ(first.allowed_ips[1].family, kFamilyIPv6);
  EXPECT_EQ(first.allowed_ips[1].cidr, 0);

  const ImagePeer& second = decoded->peers[1];
  EXPECT_EQ(second.flags, 13u);
  EXPECT_EQ(second.endpoint.family, kFamilyIPv6);
  EXPECT_EQ(second.endpoint.port, 51821);
  EXPECT_EQ(second.endpoint.address[0], 0xFE);
  EXPECT_EQ(second.endpoint.address[15], 0x01);
  EXPECT_EQ(second.endpoint.scope_id, 12u);
  EXPECT_TRUE(second.allowed_ips.empty());

  const ImagePeer& third = decoded->peers[2];
  EXPECT_EQ(third.flags, 5u);
  // Family 0 marks an endpoint that was left out; the peer and its allowed IPs still arrive.
  EXPECT_EQ(third.endpoint.family, 0);
  ASSERT_EQ(third.allowed_ips.size(), 1u);
  EXPECT_EQ(third.allowed_ips[0].cidr, 16);
}

}  // namespace
}  // namespace orvel::platform::sim
