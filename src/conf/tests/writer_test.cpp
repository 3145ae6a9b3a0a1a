#include "conf/writer.h"

#include <gtest/gtest.h>

#include "conf/parser.h"

namespace orvel::conf {
namespace {

TEST(WriterTest, CanonicalFormParsesBackToTheSameConfiguration) {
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
  EXPECT_EQ(ToWgQuick(*again), canonical);
}

}  // namespace
}  // namespace orvel::conf
