/*
 * Turns a flat little-endian configuration image into a DecodedImage, or refuses it whole. The
 * image is one interface record, then for each peer its record followed directly by that peer's
 * allowed-IP records, and DecodeConfigurationImage walks it with a single running offset. Reader
 * fetches the fields without bounds checks, so the walk has to prove that a record fits before it
 * reads from it.
 */
#include "platform/libraries/sim/wireguard_driver_image.h"

#include <algorithm>
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

constexpr uint32_t kKnownInterfaceFlags = kInterfaceHasPublicKey | kInterfaceHasPrivateKey |
                                          kInterfaceHasListenPort | kInterfaceReplacePeers;
// The mask adds up to 239 and leaves out 16, so a peer with that bit set is refused.
constexpr uint32_t kKnownPeerFlags = kPeerHasPublicKey | kPeerHasPresharedKey |
                                     kPeerHasPersistentKeepalive | kPeerHasEndpoint |
                                     kPeerReplaceAllowedIPs | kPeerRemove | kPeerUpdate;

// Field offsets inside the records.
constexpr size_t kInterfaceFlags = 0;
constexpr size_t kInterfaceListenPort = 4;
constexpr size_t kInterfacePrivateKey = 6;
constexpr size_t kInterfacePublicKey = 38;
// The keys end at byte 69, so bytes 70 and 71 are skipped unchecked.
constexpr size_t kInterfacePeerCount = 72;

constexpr size_t kPeerFlags = 0;
constexpr size_t kPeerReserved = 4;
constexpr size_t kPeerPublicKey = 8;
constexpr size_t kPeerPresharedKey = 40;
constexpr size_t kPeerKeepalive = 72;
// Takes 28 bytes, up to the counters at 104: the IPv6 scope id starts at 76 + 24 = 100.
constexpr size_t kPeerEndpoint = 76;
constexpr size_t kPeerTxBytes = 104;
constexpr size_t kPeerRxBytes = 112;
constexpr size_t kPeerLastHandshake = 120;
constexpr size_t kPeerAllowedIPCount = 128;

constexpr size_t kAllowedIPAddress = 0;
constexpr size_t kAllowedIPFamily = 16;
constexpr size_t kAllowedIPCidr = 18;

Error invalid() { return Error::FromWindows(kErrorInvalidParameter); }

class Reader {
 public:
  // Borrows the bytes, so the image must outlive the reader.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint64_t little(size_t offset, size_t size) const {
    uint64_t value = 0;
    // The lowest byte comes first: 34 12 (hex) reads as 0x1234. Widening before the shift matters,
    // since shifts reach 56 bits for a u64.
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(bytes_[offset + i]) << (8 * i);
    return value;
  }
  uint8_t u8(size_t offset) const { return bytes_[offset]; }
  uint16_t u16(size_t offset) const { return static_cast<uint16_t>(little(offset, 2)); }
  uint32_t u32(size_t offset) const { return static_cast<uint32_t>(little(offset, 4)); }
  uint64_t u64(size_t offset) const { return little(offset, 8); }
  template <size_t N>
  std::array<uint8_t, N> bytes(size_t offset) const {
    std::array<uint8_t, N> out{};
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
    return out;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// `at` is the start of the endpoint; the caller must have checked that the whole peer record fits.
Result<ImageEndpoint> decodeEndpoint(const Reader& r, size_t at) {
  ImageEndpoint endpoint;
  endpoint.family = r.u16(at);
  // The port is stored in network byte order.
  endpoint.port = static_cast<uint16_t>(r.u8(at + 2) << 8 | r.u8(at + 3));
  if (endpoint.family == kFamilyIPv4) {
    const auto address = r.bytes<4>(at + 4);
    // Only the first four bytes are filled; the rest stay zero, as do flow_info and scope_id.
    std::copy(address.begin(), address.end(), endpoint.address.begin());
  } else if (endpoint.family == kFamilyIPv6) {
    endpoint.flow_info = r.u32(at + 4);
    endpoint.address = r.bytes<16>(at + 8);
    endpoint.scope_id = r.u32(at + 24);
  } else {
    // Family 0 ends here too, so a peer without an endpoint must leave kPeerHasEndpoint clear.
    return invalid();
  }
  return endpoint;
}

}  // namespace

Result<DecodedImage> DecodeConfigurationImage(std::span<const uint8_t> image) {
  // Must precede every read, and keeps the later `image.size() - at` from wrapping below zero.
  if (image.size() < kImageInterfaceSize) return invalid();
  const Reader r(image);
  DecodedImage decoded;
  decoded.flags = r.u32(kInterfaceFlags);
  if (decoded.flags & ~kKnownInterfaceFlags) return invalid();
  // The port and keys are copied whether or not their flags are set; `flags` tells which of them
  // count.
  decoded.listen_port = r.u16(kInterfaceListenPort);
  decoded.private_key = r.bytes<32>(kInterfacePrivateKey);
  decoded.public_key = r.bytes<32>(kInterfacePublicKey);
  const uint32_t peer_count = r.u32(kInterfacePeerCount);

  size_t at = kImageInterfaceSize;
  // Each peer needs at least its record, so a count beyond what the image
  // can hold is refused before anything is reserved for it.
  if (peer_count > (image.size() - at) / kImagePeerSize) return invalid();
  decoded.peers.reserve(peer_count);
  for (uint32_t p = 0; p < peer_count; ++p) {
    // The check before the loop counted bare peer records, but allowed IPs use up space too. With
    // 352 bytes and two peers, a first peer with five allowed IPs moves `at` to 336, leaving 16
    // bytes for a record of 136.
    if (image.size() - at < kImagePeerSize) return invalid();
    ImagePeer peer;
    peer.flags = r.u32(at + kPeerFlags);
    if ((peer.flags & ~kKnownPeerFlags) || !(peer.flags & kPeerHasPublicKey)) return invalid();
    if (r.u32(at + kPeerReserved) != 0) return invalid();
    peer.public_key = r.bytes<32>(at + kPeerPublicKey);
    peer.preshared_key = r.bytes<32>(at + kPeerPresharedKey);
    peer.persistent_keepalive = r.u16(at + kPeerKeepalive);
    // Without the flag the endpoint bytes are ignored, whatever they hold, and the family stays 0.
    if (peer.flags & kPeerHasEndpoint) {
      auto endpoint = decodeEndpoint(r, at + kPeerEndpoint);
      if (!endpoint) return std::move(endpoint).error();
      peer.endpoint = *endpoint;
    }
    peer.tx_bytes = r.u64(at + kPeerTxBytes);
    peer.rx_bytes = r.u64(at + kPeerRxBytes);
    peer.last_handshake = r.u64(at + kPeerLastHandshake);
    const uint32_t allowed_count = r.u32(at + kPeerAllowedIPCount);
    at += kImagePeerSize;

    // Covers every read in the loop below, so the records need no check of their own. Dividing the
    // space left avoids the overflow that multiplying the count could bring.
    if (allowed_count > (image.size() - at) / kImageAllowedIPSize) return invalid();
    peer.allowed_ips.reserve(allowed_count);
    for (uint32_t a = 0; a < allowed_count; ++a, at += kImageAllowedIPSize) {
      ImageAllowedIP allowed;
      allowed.family = r.u16(at + kAllowedIPFamily);
      allowed.cidr = r.u8(at + kAllowedIPCidr);
      if (allowed.family == kFamilyIPv4) {
        // A prefix of 0 to 32 passes; address bits beyond the prefix are not checked.
        if (allowed.cidr > 32) return invalid();
        const auto address = r.bytes<4>(at + kAllowedIPAddress);
        std::copy(address.begin(), address.end(), allowed.address.begin());
      } else if (allowed.family == kFamilyIPv6) {
        if (allowed.cidr > 128) return invalid();
        allowed.address = r.bytes<16>(at + kAllowedIPAddress);
      } else {
        return invalid();
      }
      peer.allowed_ips.push_back(allowed);
    }
    decoded.peers.push_back(std::move(peer));
  }
  // Bytes after the last record mean the counts and the size disagree.
  if (at != image.size()) return invalid();
  return decoded;
}

}  // namespace orvel::platform::sim
