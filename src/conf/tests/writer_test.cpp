/*
 * Checks the text the writer makes from a configuration by sending it through the parser. Input is
 * parsed with FromWgQuick, written with ToWgQuick and parsed again, and the second result must
 * match the first. A separate form that hides the secrets is compared with its exact text and is
 * not read back.
 */
#include "conf/writer.h"

#include <gtest/gtest.h>

#include "conf/parser.h"

namespace orvel::conf {
namespace {

TEST(WriterTest, CanonicalFormParsesBackToTheSameConfiguration) {
  // Deliberately untidy input: lower-case names, no spaces, a plus sign before the port, a long
  // IPv6 spelling and ListenPort after DNS. The writer uses its own order and spelling, so
  // ListenPort moves before Address and FD00:0:0::2 becomes fd00::2.
  const std::string text =
      "[interface]\nprivatekey=AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
      "address=10.0.0.2/24,FD00:0:0::2/64\nDNS=1.1.1.1,corp\nlistenport=+51820\nmtu=1420\n"
      "table=off\npostup=echo hi\n"
      "[peer]\npublickey=AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
      "allowedips=0.0.0.0/0\nendpoint=[fe80::1%3]:51820\npersistentkeepalive=25\n";
  auto config = FromWgQuick(text, "wg0");
  ASSERT_TRUE(config.ok());
  const std::string canonical = ToWgQuick(*config);
  EXPECT_EQ(canonical,
            "[Interface]\n"
            "PrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
            "ListenPort = 51820\n"
            "Address = 10.0.0.2/24, fd00::2/64\n"
            "DNS = 1.1.1.1, corp\n"
            "MTU = 1420\n"
            "Table = off\n"
            "PostUp = echo hi\n"
            "\n[Peer]\n"
            "PublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
            "AllowedIPs = 0.0.0.0/0\n"
            "Endpoint = [fe80::1%3]:51820\n"
            "PersistentKeepalive = 25\n");
  auto again = FromWgQuick(canonical, "wg0");
  ASSERT_TRUE(again.ok());
  // Writing the reparsed configuration must change nothing more, so the canonical text is a fixed
  // point.
  EXPECT_EQ(ToWgQuick(*again), canonical);
}

// Endpoint hosts the parser accepts, written so that they read back: a host
// whose only colon is its first character is a name and gets no brackets
// (the display form, which brackets any colon, would not read back).
TEST(WriterTest, EndpointsReadBack) {
  struct Case {
    const char* written;
    const char* canonical;
  };
  // Port 0 is written out like any other port.
  const Case cases[] = {
      {":pn.ecom:51820", ":pn.ecom:51820"},   {"vpn.example:1", "vpn.example:1"},
      {"192.0.2.1:51820", "192.0.2.1:51820"}, {"[fd00::1]:51820", "[fd00::1]:51820"},
      {"[fe80::1%3]:0", "[fe80::1%3]:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string text =
        "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n"
        "[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\nEndpoint = " +
        std::string(c.written) + "\n";
    auto config = FromWgQuick(text, "wg0");
    ASSERT_TRUE(config.ok()) << config.error().Message();
    const std::string canonical = ToWgQuick(*config);
    // The line break at the end of the search text keeps a longer port from matching, such as :12
    // when :1 is meant.
    EXPECT_NE(canonical.find(std::string("Endpoint = ") + c.canonical + "\n"), std::string::npos)
        << canonical;
    auto again = FromWgQuick(canonical, "wg0");
    ASSERT_TRUE(again.ok()) << again.error().Message();
    // Compares the parsed values, so a host that changed on the way through the text would show
    // here.
    EXPECT_EQ(again->Peers.at(0).Endpoint, config->Peers.at(0).Endpoint);
  }
}

// Text for people to read keeps the secrets out; what it shows instead is
// the public key, which identifies the interface.
TEST(WriterTest, SecretsHiddenText) {
  const std::string private_key = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
  // Also serves as the second peer's public key, where it has to stay visible: hiding goes by
  // field, not by value. For that reason only the private key is searched for at the end.
  const std::string preshared_key = "AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=";
  auto config =
      FromWgQuick("[Interface]\nPrivateKey = " + private_key +
                      "\n[Peer]\nPublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
                      "PresharedKey = " +
                      preshared_key + "\n[Peer]\nPublicKey = " + preshared_key + "\n",
                  "wg0");
  ASSERT_TRUE(config.ok());
  const std::string hidden = ToWgQuickWithSecretsHidden(*config);
  EXPECT_EQ(hidden,
            "[Interface]\n"
            "PrivateKey = (hidden)\n"
            "# PublicKey = " +
                config->Interface.PrivateKey.Public().String() +
                "\n"
                "\n[Peer]\n"
                "PublicKey = AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=\n"
                "PresharedKey = (hidden)\n"
                "\n[Peer]\n"
                "PublicKey = " +
                preshared_key + "\n");
  EXPECT_EQ(hidden.find(private_key), std::string::npos);
  // Shows that the configuration still holds the key, so its absence above comes from the hiding
  // writer and not from the parser.
  EXPECT_NE(ToWgQuick(*config).find(private_key), std::string::npos);
}

}  // namespace
}  // namespace orvel::conf
