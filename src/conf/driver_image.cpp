/*
 * Serialises a parsed configuration into one contiguous byte image, writing each field byte by
 * byte at a fixed offset so that neither struct padding nor host byte order can change the layout.
 * ToDriverConfiguration counts the records, reserves room through ConfigBuilder, then appends
 * records in the order they must lie in the image. Nothing in the image marks where a record
 * begins, so the counts stored in the interface and peer records must match what is appended after
 * them.
 */
#include "conf/driver_image.h"

#include <cstring>

#include "conf/number.h"

namespace orvel::conf {
namespace {

// Field writers at fixed offsets of a zeroed record.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The returned pointer holds only until the next append, because resize may move the buffer. Zero
// filling matters: the Append methods skip padding bytes and rely on them being 0.
uint8_t* grow(std::vector<uint8_t>& buffer, uint32_t size) {
  const size_t at = buffer.size();
  buffer.resize(at + size, 0);
  return buffer.data() + at;
}

}  // namespace

uint32_t ConfigBuilder::Preallocate(uint32_t peers, uint32_t allowed_ips) {
  // One peer with two allowed IPs needs 80 + 136 + 2 * 24 = 264 bytes.
  const uint32_t size =
      kInterfaceRecordSize + kPeerRecordSize * peers + kAllowedIPRecordSize * allowed_ips;
  buffer_.reserve(size);
  return size;
}

// Flags @0, ListenPort @4, PrivateKey @6, PublicKey @38, PeersCount @72.
void ConfigBuilder::AppendInterface(const InterfaceRecord& r) {
  uint8_t* p = grow(buffer_, kInterfaceRecordSize);
  put32(p + 0, r.Flags);
  put16(p + 4, r.ListenPort);
  std::memcpy(p + 6, r.PrivateKey.bytes.data(), kKeyLength);
  std::memcpy(p + 38, r.PublicKey.bytes.data(), kKeyLength);
  // PublicKey ends at 38 + 32 = 70, so bytes 70 and 71 are alignment padding, as are 76 to 79 at
  // the end.
  put32(p + 72, r.PeersCount);
}

// Flags @0, Reserved @4, PublicKey @8, PresharedKey @40,
// PersistentKeepalive @72, Endpoint @76 (28 bytes), TxBytes @104,
// RxBytes @112, LastHandshake @120, AllowedIPsCount @128.
void ConfigBuilder::AppendPeer(const PeerRecord& r) {
  uint8_t* p = grow(buffer_, kPeerRecordSize);
  put32(p + 0, r.Flags);
  put32(p + 4, r.Reserved);
  std::memcpy(p + 8, r.PublicKey.bytes.data(), kKeyLength);
  std::memcpy(p + 40, r.PresharedKey.bytes.data(), kKeyLength);
  put16(p + 72, r.PersistentKeepalive);
  // 76 + 28 = 104, which puts the 64-bit counters that follow on an 8-byte boundary.
  std::memcpy(p + 76, r.Endpoint.data(), kSockaddrInetSize);
  put64(p + 104, r.TxBytes);
  put64(p + 112, r.RxBytes);
  put64(p + 120, static_cast<uint64_t>(r.LastHandshake));
  put32(p + 128, r.AllowedIPsCount);
}

// Address @0 (16 bytes), AddressFamily @16, Cidr @18.
void ConfigBuilder::AppendAllowedIP(const AllowedIPRecord& r) {
  uint8_t* p = grow(buffer_, kAllowedIPRecordSize);
  std::memcpy(p, r.Address.data(), r.Address.size());
  put16(p + 16, r.AddressFamily);
  p[18] = r.Cidr;
}

const uint8_t* ConfigBuilder::Interface(uint32_t* size) const {
  if (buffer_.empty()) {
    *size = 0;
    return nullptr;
  }
  *size = static_cast<uint32_t>(buffer_.size());
  return buffer_.data();
}

std::optional<std::array<uint8_t, kSockaddrInetSize>> endpointSockaddr(const Endpoint& endpoint) {
  if (endpoint.IsEmpty()) return std::nullopt;
  auto address = IPAddress::Parse(endpoint.Host);
  if (!address) return std::nullopt;
  std::array<uint8_t, kSockaddrInetSize> sa{};
  put16(sa.data(), static_cast<uint16_t>(address->Family()));
  // The port in network byte order.
  sa[2] = static_cast<uint8_t>(endpoint.Port >> 8);
  // Unlike the little-endian family before it, the port goes high byte first: 51820 is 0xCA6C and
  // is stored as CA 6C.
  sa[3] = static_cast<uint8_t>(endpoint.Port);
  if (address->Is4()) {
    std::memcpy(sa.data() + 4, address->Bytes(), 4);
  } else {
    // sin6_flowinfo @4 stays 0; sin6_addr @8; sin6_scope_id @24.
    std::memcpy(sa.data() + 8, address->Bytes(), 16);
    if (!address->Zone().empty()) {
      // A numeric zone such as "12" becomes scope id 12. A zone that is not a 32-bit decimal
      // leaves the id at 0, and the endpoint is still returned.
      auto scope = parseUint32(address->Zone(), TextPlace::ValueOf("endpoint"));
      if (scope.ok()) put32(sa.data() + 24, *scope);
    }
  }
  return sa;
}

DriverConfiguration ToDriverConfiguration(const Config& config) {
  uint32_t allowed_ips = 0;
  for (const Peer& peer : config.Peers)
    allowed_ips += static_cast<uint32_t>(peer.AllowedIPs.size());
  ConfigBuilder builder;
  const uint32_t size =
      builder.Preallocate(static_cast<uint32_t>(config.Peers.size()), allowed_ips);

  InterfaceRecord iface;
  // PublicKey stays zero and its flag unset. ListenPort is flagged even when it is 0.
  iface.Flags = kInterfaceHasPrivateKey | kInterfaceHasListenPort;
  iface.ListenPort = config.Interface.ListenPort;
  iface.PrivateKey = config.Interface.PrivateKey;
  iface.PeersCount = static_cast<uint32_t>(config.Peers.size());
  builder.AppendInterface(iface);

  for (const Peer& peer : config.Peers) {
    PeerRecord record;
    record.Flags = kPeerHasPublicKey | kPeerHasPersistentKeepalive;
    record.PublicKey = peer.PublicKey;
    record.PresharedKey = peer.PresharedKey;
    // A zero preshared key means none, so its bytes are written but not flagged.
    if (!peer.PresharedKey.IsZero()) record.Flags |= kPeerHasPresharedKey;
    record.PersistentKeepalive = peer.PersistentKeepalive;
    if (auto sa = endpointSockaddr(peer.Endpoint)) {
      record.Flags |= kPeerHasEndpoint;
      record.Endpoint = *sa;
    }
    // Must equal the number of records the loop below appends, or every later record would be read
    // at the wrong offset.
    record.AllowedIPsCount = static_cast<uint32_t>(peer.AllowedIPs.size());
    builder.AppendPeer(record);
    for (const IPPrefix& prefix : peer.AllowedIPs) {
      AllowedIPRecord allowed;
      // Copies 4 or 16 bytes; for IPv4 the other 12 keep the zeros of the fresh record.
      std::memcpy(allowed.Address.data(), prefix.Addr().Bytes(), prefix.Addr().ByteLength());
      allowed.AddressFamily = static_cast<uint16_t>(prefix.Family());
      allowed.Cidr = static_cast<uint8_t>(prefix.Bits());
      builder.AppendAllowedIP(allowed);
    }
  }
  // The precomputed size equals the image's length, since the loops append exactly the records
  // counted above.
  return DriverConfiguration{builder.Take(), size};
}

}  // namespace orvel::conf
