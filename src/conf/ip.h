// IP addresses and prefixes of the tunnel configuration. Both have one
// canonical text form, which is what de-duplication compares and what the
// configuration prints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::conf {

// The Windows address family values (AF_INET, AF_INET6).
enum class AddressFamily : uint16_t { kIPv4 = 2, kIPv6 = 23 };

// "v4" or "v6", as messages name a family.
std::string_view FamilyName(AddressFamily family);

// An IPv4 or IPv6 address; an IPv6 address may carry a zone (the text after
// "%", such as an interface index or name).
class IPAddress {
 public:
  // The unspecified IPv4 address 0.0.0.0.
  IPAddress() = default;

  static IPAddress FromIPv4(const std::array<uint8_t, 4>& bytes);
  static IPAddress FromIPv6(const std::array<uint8_t, 16>& bytes, std::string zone = {});

  // Dotted decimal IPv4 (four fields 0..255 without leading zeros), or IPv6
  // in any RFC 4291 text form, with an embedded IPv4 tail and a non-empty
  // zone after "%" allowed. Nothing else (no brackets, no blanks).
  static std::optional<IPAddress> Parse(std::string_view text);

  AddressFamily Family() const { return family_; }
  bool Is4() const { return family_ == AddressFamily::kIPv4; }
  bool Is6() const { return family_ == AddressFamily::kIPv6; }
  // IPv6 ::ffff:a.b.c.d.
  bool Is4In6() const;

  // 4 bytes for IPv4, 16 for IPv6, in network order.
  size_t ByteLength() const { return Is4() ? 4 : 16; }
  const uint8_t* Bytes() const { return bytes_.data(); }
  std::array<uint8_t, 4> Bytes4() const;                             // valid only for IPv4
  const std::array<uint8_t, 16>& Bytes16() const { return bytes_; }  // IPv4 in the first 4

  const std::string& Zone() const { return zone_; }
  IPAddress WithoutZone() const;

  // Maximum prefix length of the family: 32 or 128.
  int BitLength() const { return Is4() ? 32 : 128; }
  bool IsUnspecified() const;

  // Dotted decimal for IPv4; RFC 5952 for IPv6 ("::ffff:" + dotted decimal
  // for an IPv4-mapped address); "%zone" appended when there is a zone.
  std::string String() const;

  friend bool operator==(const IPAddress& a, const IPAddress& b) {
    return a.family_ == b.family_ && a.bytes_ == b.bytes_ && a.zone_ == b.zone_;
  }
  friend bool operator!=(const IPAddress& a, const IPAddress& b) { return !(a == b); }

 private:
  AddressFamily family_ = AddressFamily::kIPv4;
  std::array<uint8_t, 16> bytes_{};
  std::string zone_;
};

// An address without zone plus a prefix length. The address keeps its host
// bits as written: 10.0.0.1/24 stays 10.0.0.1/24.
class IPPrefix {
 public:
  IPPrefix() = default;
  // The zone of `address` is dropped; `bits` must not exceed its BitLength.
  IPPrefix(const IPAddress& address, int bits);

  // "address/length": an address without zone and a decimal length without
  // sign or leading zeros, at most 32 (IPv4) or 128 (IPv6).
  static std::optional<IPPrefix> Parse(std::string_view text);

  const IPAddress& Addr() const { return address_; }
  int Bits() const { return bits_; }
  AddressFamily Family() const { return address_.Family(); }

  // 0.0.0.0/0 or ::/0.
  bool IsDefaultRoute() const;

  // The address's canonical text, "/", and the length in decimal.
  std::string String() const;

  friend bool operator==(const IPPrefix& a, const IPPrefix& b) {
    return a.address_ == b.address_ && a.bits_ == b.bits_;
  }
  friend bool operator!=(const IPPrefix& a, const IPPrefix& b) { return !(a == b); }

 private:
  IPAddress address_;
  int bits_ = 0;
};

}  // namespace orvel::conf
