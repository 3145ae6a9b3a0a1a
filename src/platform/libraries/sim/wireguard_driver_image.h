// Reading a driver configuration image the way the driver does, for the
// simulated driver and the stand-in library: every size, count, flag and
// address family is checked, and an image that does not hold together is
// refused with ERROR_INVALID_PARAMETER.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace orvel::platform::sim {

inline constexpr size_t kImageInterfaceSize = 80;
inline constexpr size_t kImagePeerSize = 136;
inline constexpr size_t kImageAllowedIPSize = 24;

// Interface flags.
inline constexpr uint32_t kInterfaceHasPublicKey = 1;
inline constexpr uint32_t kInterfaceHasPrivateKey = 2;
inline constexpr uint32_t kInterfaceHasListenPort = 4;
inline constexpr uint32_t kInterfaceReplacePeers = 8;

// Peer flags.
inline constexpr uint32_t kPeerHasPublicKey = 1;
inline constexpr uint32_t kPeerHasPresharedKey = 2;
inline constexpr uint32_t kPeerHasPersistentKeepalive = 4;
inline constexpr uint32_t kPeerHasEndpoint = 8;
inline constexpr uint32_t kPeerReplaceAllowedIPs = 32;
inline constexpr uint32_t kPeerRemove = 64;
inline constexpr uint32_t kPeerUpdate = 128;

inline constexpr uint16_t kFamilyIPv4 = 2;
inline constexpr uint16_t kFamilyIPv6 = 23;

using ImageKey = std::array<uint8_t, 32>;

struct ImageEndpoint {
  uint16_t family = 0;  // 0 when the peer has no endpoint
  uint16_t port = 0;    // host byte order
  uint32_t flow_info = 0;
  std::array<uint8_t, 16> address{};  // 4 bytes used for IPv4
  uint32_t scope_id = 0;
};

struct ImageAllowedIP {
  uint16_t family = 0;
  uint8_t cidr = 0;
  std::array<uint8_t, 16> address{};  // 4 bytes used for IPv4
};

struct ImagePeer {
  uint32_t flags = 0;
  ImageKey public_key{};
  ImageKey preshared_key{};
  uint16_t persistent_keepalive = 0;
  ImageEndpoint endpoint;
  uint64_t tx_bytes = 0;
  uint64_t rx_bytes = 0;
  uint64_t last_handshake = 0;
  std::vector<ImageAllowedIP> allowed_ips;
};

struct DecodedImage {
  uint32_t flags = 0;
  uint16_t listen_port = 0;
  ImageKey private_key{};
  ImageKey public_key{};
  std::vector<ImagePeer> peers;
};

Result<DecodedImage> DecodeConfigurationImage(std::span<const uint8_t> image);

}  // namespace orvel::platform::sim
