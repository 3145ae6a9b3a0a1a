/*
 * Pins down how a tunnel configuration becomes an adapter GUID: exact values for known inputs,
 * then which changes to a configuration may alter the result in fixed and in keyed mode. The tests
 * start from small configurations built by the helpers, mostly twoPeers(), change a copy and
 * compare the GUIDs as text. The mode is passed explicitly except in the test of the process-wide
 * switch, which has to leave that switch off for the others.
 */
#include "tunnel/deterministic_guid.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::tunnel {
namespace {

// Reads two digits per key byte: "77076d" starts the key with 0x77, 0x07, 0x6d. Text that is too
// short makes substr or stoi throw; digits past the key's end are ignored.
conf::Key keyFromHex(std::string_view hex) {
  conf::Key key;
  for (size_t i = 0; i < key.bytes.size(); ++i) {
    key.bytes[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return key;
}

conf::Key filledKey(uint8_t value) {
  conf::Key key;
  key.bytes.fill(value);
  return key;
}

// Takes the parsed value without checking it, so the text must be a valid prefix.
conf::IPPrefix prefix(std::string_view text) { return *conf::IPPrefix::Parse(text); }

// The private key of the X25519 test vector of RFC 7748 (Alice).
const conf::Key kPrivateKey =
    keyFromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
// Bob's public key from the same RFC 7748 test vector.
const conf::Key kPeerKey =
    keyFromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

conf::Config twoPeers() {
  conf::Config config;
  config.Name = "wg0";
  config.Interface.PrivateKey = kPrivateKey;
  conf::Peer second;
  second.PublicKey = kPeerKey;
  second.AllowedIPs = {prefix("0.0.0.0/0")};
  conf::Peer first;
  first.PublicKey = filledKey(1);
  first.AllowedIPs = {prefix("::/0"), prefix("192.168.1.0/24"), prefix("10.0.0.0/8")};
  // Listed against the byte order of the keys: Peers[0] has the key starting with 0xde, Peers[1]
  // the one filled with 0x01. The tests below rely on these positions and on Peers[1] having three
  // allowed IPs.
  config.Peers = {second, first};
  return config;
}

std::string guidOf(const conf::Config& config, bool fixed) {
  return GuidString(deterministicGUID(config, fixed));
}

conf::Config named(std::string name) {
  conf::Config config;
  config.Name = std::move(name);
  return config;
}

// These values must never change: Windows ties the adapter's network profile
// to its GUID.
TEST(DeterministicGUID, GoldenLabelsAndGUIDs) {
  EXPECT_EQ(kFixedGUIDLabel, "Orvel adapter GUID, fixed mode (name only), v1.");
  // The 47 bytes here and the 55 below count the label text without a terminating zero.
  EXPECT_EQ(kFixedGUIDLabel.size(), 47u);
  EXPECT_EQ(kKeyedGUIDLabel, "Orvel adapter GUID, keyed mode (name, keys, peers), v1.");
  EXPECT_EQ(kKeyedGUIDLabel.size(), 55u);

  EXPECT_EQ(guidOf(named("wg0"), true), "{4500322E-8E40-886D-1FB1-51FDDDB7B881}");
  EXPECT_EQ(guidOf(named("Orvel_Tunnel"), true), "{71A6E965-7866-6DA0-D649-E20CEC682268}");
  EXPECT_EQ(guidOf(named("Caf\xc3\xa9"), true), "{C49B1CB5-4797-E57F-C9BE-A2D9BB00B87E}");

  // Keyed mode is pinned both with an empty peer list and with two peers, so a change in how the
  // list is hashed shows up as well.
  conf::Config no_peers = named("wg0");
  no_peers.Interface.PrivateKey = kPrivateKey;
  EXPECT_EQ(guidOf(no_peers, false), "{9EC2B816-0A59-6F69-D12E-8962C5E76668}");
  EXPECT_EQ(guidOf(twoPeers(), false), "{98F74A3D-68D1-2D92-3325-AD44A26CCC96}");
}

TEST(DeterministicGUID, FixedModeHashesOnlyTheName) {
  const conf::Config base = twoPeers();
  conf::Config changed = base;
  changed.Interface.PrivateKey = filledKey(9);
  // Removes the peer filled with 0x01; the remaining Peers[0] is the one with kPeerKey, whose
  // allowed IPs are replaced next.
  changed.Peers.pop_back();
  changed.Peers[0].AllowedIPs = {prefix("10.9.0.0/16")};
  changed.Interface.Addresses = {prefix("10.9.0.2/32")};
  EXPECT_EQ(guidOf(base, true), guidOf(changed, true));
  EXPECT_EQ(guidOf(base, true), guidOf(named("wg0"), true));

  changed.Name = "wg1";
  EXPECT_NE(guidOf(base, true), guidOf(changed, true));
}

TEST(DeterministicGUID, KeyedModeIgnoresOrderButNotContent) {
  const conf::Config base = twoPeers();
  conf::Config reordered = base;
  std::swap(reordered.Peers[0], reordered.Peers[1]);
  std::swap(reordered.Peers[0].AllowedIPs[0], reordered.Peers[0].AllowedIPs[2]);
  EXPECT_EQ(guidOf(base, false), guidOf(reordered, false));

  struct Change {
    const char* what;
    void (*apply)(conf::Config&);
  } changes[] = {
      {"private key", [](conf::Config& c) { c.Interface.PrivateKey = filledKey(3); }},
      {"peer key", [](conf::Config& c) { c.Peers[0].PublicKey = filledKey(2); }},
      {"added peer",
       [](conf::Config& c) {
         conf::Peer extra;
         extra.PublicKey = filledKey(7);
         c.Peers.push_back(extra);
       }},
      {"prefix length", [](conf::Config& c) { c.Peers[1].AllowedIPs[2] = prefix("10.0.0.0/9"); }},
      {"host bits", [](conf::Config& c) { c.Peers[1].AllowedIPs[2] = prefix("10.0.0.1/8"); }},
      {"allowed IP moved to the other peer",
       [](conf::Config& c) {
         c.Peers[0].AllowedIPs.push_back(c.Peers[1].AllowedIPs.back());
         c.Peers[1].AllowedIPs.pop_back();
       }},
      {"name", [](conf::Config& c) { c.Name = "wg1"; }},
  };
  for (const auto& change : changes) {
    // A fresh copy each time, so every case differs from the base in one way only.
    conf::Config changed = base;
    change.apply(changed);
    EXPECT_NE(guidOf(base, false), guidOf(changed, false)) << change.what;
  }
  EXPECT_NE(guidOf(base, false), guidOf(base, true));
}

TEST(DeterministicGUID, NamesEqualUnderNFCHashAlike) {
  // "é" precomposed, and "e" followed by a combining acute accent.
  for (bool fixed : {true, false}) {
    EXPECT_EQ(guidOf(named("Caf\xc3\xa9"), fixed), guidOf(named("Cafe\xcc\x81"), fixed));
    // Rules out that the names above match merely because the accent is dropped.
    EXPECT_NE(guidOf(named("Caf\xc3\xa9"), fixed), guidOf(named("Cafe"), fixed));
  }
}

TEST(DeterministicGUID, SwitchSelectsTheMode) {
  const conf::Config config = twoPeers();
  // The switch is process-wide, so the test first makes sure it starts off. The EXPECT checks do
  // not leave the test on failure, so the reset at the end still runs.
  ASSERT_FALSE(FixedGUIDMode());
  EXPECT_EQ(deterministicGUID(config), deterministicGUID(config, false));
  SetFixedGUIDMode(true);
  EXPECT_EQ(deterministicGUID(config), deterministicGUID(config, true));
  SetFixedGUIDMode(false);
}

TEST(DeterministicGUID, GuidStringLayout) {
  platform::AdapterGuid guid;
  // Gives the bytes 0x00, 0x11 up to 0xFF at index 15, all different, so any misplaced byte shows
  // in the text.
  for (size_t i = 0; i < guid.bytes.size(); ++i) guid.bytes[i] = static_cast<uint8_t>(i * 0x11);
  // Data1, Data2 and Data3 are little-endian in memory.
  EXPECT_EQ(GuidString(guid), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
}

}  // namespace
}  // namespace orvel::tunnel
