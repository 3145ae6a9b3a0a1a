// Hand-built driver configuration images for the decoding tests.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel::driver::testing {

// Builds an image by appending records; the methods that append return the record's offset so that
// a test can patch it later. Call order is image order: a peer's allowed IPs come right after it.
// The counts are written as given and not checked, which lets a test make them wrong.
class TestImage {
 public:
  std::vector<uint8_t> bytes;

  // Little-endian, into bytes that already exist: 51820 (0xCA6C) with size 2 is stored as 6C CA.
  void put(size_t at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  size_t grow(size_t size) {
    const size_t at = bytes.size();
    bytes.resize(at + size);
    return at;
  }
  // Interface record with a private key of `key_byte` and a listen port.
  size_t Interface(uint32_t flags, uint16_t port, uint8_t key_byte, uint32_t peers) {
    const size_t at = grow(80);
    put(at, flags, 4);
    put(at + 4, port, 2);
    for (size_t i = 0; i < 32; ++i) bytes[at + 6 + i] = key_byte;
    put(at + 72, peers, 4);
    return at;
  }
  size_t Peer(uint32_t flags, uint8_t key_byte, uint16_t keepalive, uint32_t allowed) {
    const size_t at = grow(136);
    put(at, flags, 4);
    for (size_t i = 0; i < 32; ++i) bytes[at + 8 + i] = key_byte;
    put(at + 72, keepalive, 2);
    put(at + 128, allowed, 4);
    return at;
  }
  void Endpoint4(size_t peer, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    put(peer + 76, 2, 2);
    // Unlike the fields written with put, the port has its high byte first.
    bytes[peer + 78] = static_cast<uint8_t>(port >> 8);
    bytes[peer + 79] = static_cast<uint8_t>(port);
    bytes[peer + 80] = a;
    bytes[peer + 81] = b;
    bytes[peer + 82] = c;
    bytes[peer + 83] = d;
  }
  size_t AllowedIP(uint16_t family, uint8_t cidr, std::vector<uint8_t> address) {
    const size_t at = grow(24);
    // An address shorter than 16 bytes leaves zeros after it, so {} is "::".
    for (size_t i = 0; i < address.size(); ++i) bytes[at + i] = address[i];
    put(at + 16, family, 2);
    bytes[at + 18] = cidr;
    return at;
  }
};

}  // namespace orvel::driver::testing
