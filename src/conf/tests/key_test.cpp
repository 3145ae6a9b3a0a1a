/*
 * Checks the 32-byte Key against known values: detection of the zero key, derivation of the public
 * key by X25519, and the base64 text.
 */
#include "conf/key.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::conf {
namespace {

// Takes two digits per byte, so `hex` needs 2 * kKeyLength = 64 characters.
Key fromHex(const std::string& hex) {
  Key k;
  for (size_t i = 0; i < kKeyLength; ++i)
    k.bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return k;
}

TEST(KeyTest, IsZero) {
  Key k;
  EXPECT_TRUE(k.IsZero());
  // First, middle and last byte in turn, so a check that covers only part of the key fails.
  for (size_t i : {0u, 17u, 31u}) {
    Key one;
    one.bytes[i] = 1;
    EXPECT_FALSE(one.IsZero()) << i;
  }
}

// The Diffie-Hellman test vectors of RFC 7748 section 6.1.
TEST(KeyTest, PublicMatchesX25519Vectors) {
  EXPECT_EQ(fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a").Public(),
            fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb").Public(),
            fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
}

TEST(KeyTest, StringIsPaddedBase64) {
  Key k;
  // 32 bytes take 43 base64 characters and one "=", 44 in all.
  EXPECT_EQ(k.String(), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_EQ(fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a").String(),
            "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=");
}

}  // namespace
}  // namespace orvel::conf
