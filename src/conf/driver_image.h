// The configuration image handed to the WireGuardNT driver: one interface
// record, then per peer its peer record followed by its allowed-IP records.
// Little-endian, natural alignment, each record a multiple of 8 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "conf/config.h"

namespace orvel::conf {

inline constexpr uint32_t kInterfaceRecordSize = 80;
inline constexpr uint32_t kPeerRecordSize = 136;
inline constexpr uint32_t kAllowedIPRecordSize = 24;
inline constexpr uint32_t kSockaddrInetSize = 28;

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

struct InterfaceRecord {
  uint32_t Flags = 0;
  uint16_t ListenPort = 0;
  Key PrivateKey;
  Key PublicKey;
  uint32_t PeersCount = 0;
};

struct PeerRecord {
  uint32_t Flags = 0;
  uint32_t Reserved = 0;
  Key PublicKey;
  Key PresharedKey;
  uint16_t PersistentKeepalive = 0;
  // The Windows SOCKADDR_INET bytes: family, port (network order), ...
  std::array<uint8_t, kSockaddrInetSize> Endpoint{};
  uint64_t TxBytes = 0;
  uint64_t RxBytes = 0;
  int64_t LastHandshake = 0;
  uint32_t AllowedIPsCount = 0;
};

struct AllowedIPRecord {
  std::array<uint8_t, 16> Address{};  // network order, IPv4 in the first 4
  uint16_t AddressFamily = 0;
  uint8_t Cidr = 0;
};

// A growable byte buffer of records.
class ConfigBuilder {
 public:
  // Reserves room for the interface record, `peers` peer records and
  // `allowed_ips` allowed-IP records; returns that size.
  uint32_t Preallocate(uint32_t peers, uint32_t allowed_ips);
  void AppendInterface(const InterfaceRecord& record);
  void AppendPeer(const PeerRecord& record);
  void AppendAllowedIP(const AllowedIPRecord& record);
  // The bytes appended so far (null and 0 when nothing was appended).
  const uint8_t* Interface(uint32_t* size) const;
  // Hands the buffer over.
  std::vector<uint8_t> Take() { return std::move(buffer_); }

 private:
  std::vector<uint8_t> buffer_;
};

struct DriverConfiguration {
  std::vector<uint8_t> image;
  uint32_t size = 0;
};

// The Windows socket address of an endpoint whose host is an address text
// (zone allowed); nothing for an empty host or a host name.
std::optional<std::array<uint8_t, kSockaddrInetSize>> endpointSockaddr(const Endpoint& endpoint);

// Builds the image. Endpoint host names should be resolved first: a host
// that is not an address gets no endpoint. Cannot fail.
DriverConfiguration ToDriverConfiguration(const Config& config);

}  // namespace orvel::conf
