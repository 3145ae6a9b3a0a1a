// Shared pieces of the firewall tests: a fixture that points the firewall at
// a fresh simulated engine, and addresses from their text.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "base/utf.h"
#include "platform/net/sim/wfp_engine.h"
#include "tunnel/firewall/firewall.h"

namespace orvel::firewall {

// Short names for the two filter actions, for tables of expected filters.
inline constexpr uint32_t kPermit = platform::kFwpActionPermit;
inline constexpr uint32_t kBlock = platform::kFwpActionBlock;

inline std::array<uint8_t, 16> addressBytes(const std::string& text, uint16_t* family = nullptr) {
  std::array<uint8_t, 16> bytes{};
  std::string plain = text.substr(0, text.find('%'));  // a zone plays no part
  if (inet_pton(AF_INET, plain.c_str(), bytes.data()) == 1) {
    if (family) *family = 2;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, plain.c_str(), bytes.data()), 1) << text;
    if (family) *family = 23;
  }
  return bytes;
}

inline conf::IPAddress dns(const std::string& text) {
  auto address = conf::IPAddress::Parse(text);
  EXPECT_TRUE(address.has_value()) << text;
  return address.value_or(conf::IPAddress());
}

class FirewallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.faults = &faults_;
    SetFilteringEngine(sim_);
  }
  void TearDown() override {
    DisableFirewall();
    SetFilteringEngine(platform::SystemWfp());
  }

  std::vector<std::string> filterNames() const {
    std::vector<std::string> names;
    for (const auto& f : sim_.Filters()) names.push_back(Utf16ToUtf8(f.displayData.name));
    return names;
  }

  static constexpr uint64_t kTunnelLuid = 0x0123456789ABCDEF;
  // The engine's calls, recorded; tests fail calls here.
  platform::sim::CallFaults faults_;
  platform::sim::SimWfp sim_;
};

}  // namespace orvel::firewall
