/*
 * Feeds a configuration through BLAKE2s-256 and uses the front of the digest as the adapter GUID.
 * deterministicGUID writes a mode label and the name, then in keyed mode the public key and the
 * sorted peers, into one Hasher, and Guid() ends the input. The byte sequence acts as a stored
 * format: another order, number width or normalisation would give existing tunnels a different
 * GUID.
 */
#include "tunnel/deterministic_guid.h"

#include <gcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/fatal.h"
#include "base/format.h"
#include "base/gcrypt_init.h"
#include "tunnel/guid_nfc.h"

namespace orvel::tunnel {
namespace {

std::atomic<bool> fixed_guid_mode{false};

// BLAKE2s-256 without key over everything written.
class Hasher {
 public:
  Hasher() {
    InitGcrypt();
    if (gcry_md_open(&handle_, GCRY_MD_BLAKE2S_256, 0) != 0) {
      Fatal("BLAKE2s-256 is not available in libgcrypt");
    }
  }
  ~Hasher() { gcry_md_close(handle_); }
  // The handle has one owner; a copy would close it a second time.
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Bytes(const void* data, size_t size) { gcry_md_write(handle_, data, size); }
  // Written byte by byte as little-endian, so the digest does not depend on the host: 258 becomes
  // 02 01 00 00.
  void Number(uint32_t n) {
    const uint8_t le[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    Bytes(le, sizeof le);
  }
  // Length-prefixed, so that no two different sequences of texts hash the
  // same bytes.
  void Text(std::string_view text) {
    // An accented letter hashes the same whether stored as one code point or as letter plus
    // combining mark. The length written next counts the normalised bytes.
    const std::string normalised = NormalizeNFC(text);
    Number(static_cast<uint32_t>(normalised.size()));
    Bytes(normalised.data(), normalised.size());
  }
  platform::AdapterGuid Guid() {
    platform::AdapterGuid guid;
    // Reading finalises the digest, so nothing may be written to this Hasher afterwards. Only as
    // many leading bytes as the GUID holds are kept.
    std::memcpy(guid.bytes.data(), gcry_md_read(handle_, GCRY_MD_BLAKE2S_256), guid.bytes.size());
    return guid;
  }

 private:
  gcry_md_hd_t handle_ = nullptr;
};

bool prefixLess(const conf::IPPrefix& a, const conf::IPPrefix& b) {
  const size_t size_a = a.Addr().ByteLength();
  const size_t size_b = b.Addr().ByteLength();
  if (size_a != size_b) return size_a < size_b;
  if (a.Bits() != b.Bits()) return a.Bits() < b.Bits();
  return std::memcmp(a.Addr().Bytes(), b.Addr().Bytes(), size_a) < 0;
}

}  // namespace

void SetFixedGUIDMode(bool on) { fixed_guid_mode.store(on); }

bool FixedGUIDMode() { return fixed_guid_mode.load(); }

platform::AdapterGuid deterministicGUID(const conf::Config& config) {
  return deterministicGUID(config, FixedGUIDMode());
}

platform::AdapterGuid deterministicGUID(const conf::Config& config, bool fixed_guid) {
  Hasher hash;
  const std::string_view label = fixed_guid ? kFixedGUIDLabel : kKeyedGUIDLabel;
  hash.Bytes(label.data(), label.size());
  hash.Text(config.Name);
  if (!fixed_guid) {
    const conf::Key public_key = config.Interface.PrivateKey.Public();
    hash.Bytes(public_key.bytes.data(), public_key.bytes.size());
    hash.Number(static_cast<uint32_t>(config.Peers.size()));

    // Sorted copies: the order of the configuration file must not matter.
    std::vector<const conf::Peer*> peers;
    for (const conf::Peer& peer : config.Peers) peers.push_back(&peer);
    std::stable_sort(peers.begin(), peers.end(), [](const conf::Peer* a, const conf::Peer* b) {
      return a->PublicKey.bytes < b->PublicKey.bytes;
    });
    for (const conf::Peer* peer : peers) {
      hash.Bytes(peer->PublicKey.bytes.data(), peer->PublicKey.bytes.size());
      // The count marks where this peer's prefixes end and the next peer's key begins.
      hash.Number(static_cast<uint32_t>(peer->AllowedIPs.size()));
      std::vector<conf::IPPrefix> allowed = peer->AllowedIPs;
      std::stable_sort(allowed.begin(), allowed.end(), prefixLess);
      for (const conf::IPPrefix& prefix : allowed) hash.Text(prefix.String());
    }
  }
  return hash.Guid();
}

std::string GuidString(const platform::AdapterGuid& guid) {
  const auto& b = guid.bytes;
  // The first three GUID fields are stored little-endian, the last eight bytes in print order:
  // bytes 78 56 34 12 print as 12345678.
  const uint32_t data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  const uint32_t data2 = static_cast<uint32_t>(b[4] | b[5] << 8);
  const uint32_t data3 = static_cast<uint32_t>(b[6] | b[7] << 8);
  // The text takes 38 characters and a terminator, 39 bytes in all.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace orvel::tunnel
