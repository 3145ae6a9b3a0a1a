/*
 * Parses and prints IP addresses and prefixes strictly: malformed text gives an empty optional,
 * not a best guess. IPAddress::Parse picks the family from the first separator and hands over to
 * parseIPv4 or parseIPv6, which itself calls parseIPv4 for a dotted tail. Both families share one
 * 16-byte array, where IPv4 takes the first four bytes and leaves the rest zero, so equality can
 * compare whole arrays. IPPrefix builds on this and never keeps a zone.
 */
#include "conf/ip.h"

#include <cstdio>

namespace orvel::conf {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal fields 0..255, no leading zeros, nothing else.
std::optional<std::array<uint8_t, 4>> parseIPv4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= s.size() || s[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t start = pos;
    int value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      value = value * 10 + (s[pos] - '0');
      ++pos;
      // Checked after each digit, so long input cannot overflow value: it is at most 255 before a
      // digit is added, hence at most 2559 after.
      if (pos - start > 3 || value > 255) return std::nullopt;
    }
    size_t digits = pos - start;
    if (digits == 0) return std::nullopt;
    // A single 0 is fine but 01 is not, since some parsers would read it as octal.
    if (digits > 1 && s[start] == '0') return std::nullopt;
    out[part] = static_cast<uint8_t>(value);
  }
  if (pos != s.size()) return std::nullopt;
  return out;
}

// RFC 4291 text forms without zone: up to eight groups of one to four hex
// digits, at most one "::" standing for at least one zero group, and an
// optional dotted IPv4 tail in place of the last two groups.
std::optional<std::array<uint8_t, 16>> parseIPv6(std::string_view s) {
  std::array<uint8_t, 16> ip{};
  int ellipsis = -1;  // byte index where "::" stands
  size_t i = 0;       // bytes filled
  size_t pos = 0;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    pos = 2;
    if (pos == s.size()) return ip;  // "::"
  }
  while (i < 16) {
    size_t start = pos;
    int value = 0;
    while (pos < s.size() && hexValue(s[pos]) >= 0) {
      value = (value << 4) | hexValue(s[pos]);
      ++pos;
      if (pos - start > 4) return std::nullopt;
    }
    if (pos == start) return std::nullopt;  // a group needs a digit
    if (pos < s.size() && s[pos] == '.') {
      // The IPv4 tail: it must end the text and fit the last four bytes.
      if (ellipsis < 0 && i != 12) return std::nullopt;
      if (i + 4 > 16) return std::nullopt;
      // The digits just read as hex are read again from the start of the group, now as decimal.
      auto v4 = parseIPv4(s.substr(start));
      if (!v4) return std::nullopt;
      for (int k = 0; k < 4; ++k) ip[i + k] = (*v4)[k];
      i += 4;
      pos = s.size();
      break;
    }
    ip[i] = static_cast<uint8_t>(value >> 8);
    ip[i + 1] = static_cast<uint8_t>(value);
    i += 2;
    if (pos == s.size()) break;
    if (s[pos] != ':') return std::nullopt;
    ++pos;
    if (pos == s.size()) return std::nullopt;  // a trailing single colon
    if (s[pos] == ':') {
      if (ellipsis >= 0) return std::nullopt;  // a second "::"
      ellipsis = static_cast<int>(i);
      ++pos;
      // Text may end in "::", as in fe80::. Going round again would refuse it for lacking a digit.
      if (pos == s.size()) break;
    }
  }
  // Text is left over here when eight groups are already filled, as with the ninth group of
  // 1:2:3:4:5:6:7:8:9.
  if (pos != s.size()) return std::nullopt;
  if (i < 16) {
    if (ellipsis < 0) return std::nullopt;
    // Opens the gap that "::" stands for. In 1::2, i is 4 and ellipsis 2, so n is 12: bytes 2 and
    // 3 move to 14 and 15, then bytes 2 to 13 are cleared. Copying from the back keeps overlapping
    // bytes from being overwritten before they are moved.
    size_t n = 16 - i;
    for (int k = static_cast<int>(i) - 1; k >= ellipsis; --k) ip[k + n] = ip[k];
    for (size_t k = ellipsis; k < ellipsis + n; ++k) ip[k] = 0;
  } else if (ellipsis >= 0) {
    return std::nullopt;  // "::" must stand for at least one group
  }
  return ip;
}

void appendDotted(std::string& out, const uint8_t* b) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  out += buf;
}

}  // namespace

std::string_view FamilyName(AddressFamily family) {
  return family == AddressFamily::kIPv4 ? "v4" : "v6";
}

IPAddress IPAddress::FromIPv4(const std::array<uint8_t, 4>& bytes) {
  IPAddress a;
  a.family_ = AddressFamily::kIPv4;
  for (int i = 0; i < 4; ++i) a.bytes_[i] = bytes[i];
  return a;
}

IPAddress IPAddress::FromIPv6(const std::array<uint8_t, 16>& bytes, std::string zone) {
  IPAddress a;
  a.family_ = AddressFamily::kIPv6;
  a.bytes_ = bytes;
  a.zone_ = std::move(zone);
  return a;
}

std::optional<IPAddress> IPAddress::Parse(std::string_view text) {
  for (char c : text) {
    if (c == '.') {
      auto v4 = parseIPv4(text);
      if (!v4) return std::nullopt;
      return FromIPv4(*v4);
    }
    if (c == ':' || c == '%') break;
  }
  std::string_view zone;
  // Split at the first "%", so further percent signs become part of the zone.
  size_t percent = text.find('%');
  std::string_view body = text;
  if (percent != std::string_view::npos) {
    zone = text.substr(percent + 1);
    body = text.substr(0, percent);
    if (zone.empty()) return std::nullopt;
  }
  auto v6 = parseIPv6(body);
  if (!v6) return std::nullopt;
  return FromIPv6(*v6, std::string(zone));
}

bool IPAddress::Is4In6() const {
  if (!Is6()) return false;
  for (int i = 0; i < 10; ++i) {
    if (bytes_[i] != 0) return false;
  }
  return bytes_[10] == 0xff && bytes_[11] == 0xff;
}

std::array<uint8_t, 4> IPAddress::Bytes4() const {
  return {bytes_[0], bytes_[1], bytes_[2], bytes_[3]};
}

IPAddress IPAddress::WithoutZone() const {
  IPAddress a = *this;
  a.zone_.clear();
  return a;
}

bool IPAddress::IsUnspecified() const {
  for (size_t i = 0; i < ByteLength(); ++i) {
    if (bytes_[i] != 0) return false;
  }
  return true;
}

std::string IPAddress::String() const {
  std::string out;
  if (Is4()) {
    appendDotted(out, bytes_.data());
    return out;
  }
  if (Is4In6()) {
    out = "::ffff:";
    appendDotted(out, bytes_.data() + 12);
  } else {
    uint16_t groups[8];
    for (int g = 0; g < 8; ++g)
      groups[g] = static_cast<uint16_t>(bytes_[2 * g] << 8 | bytes_[2 * g + 1]);
    // The longest run of two or more zero groups becomes "::"; the first
    // one wins a tie.
    int best_start = -1, best_len = 0;
    for (int g = 0; g < 8;) {
      if (groups[g] != 0) {
        ++g;
        continue;
      }
      int start = g;
      while (g < 8 && groups[g] == 0) ++g;
      // The strict comparison keeps the earlier of two equal runs: 2001:db8:0:0:1:0:0:1 prints as
      // 2001:db8::1:0:0:1.
      if (g - start > best_len && g - start >= 2) {
        best_start = start;
        best_len = g - start;
      }
    }
    char buf[8];
    for (int g = 0; g < 8; ++g) {
      if (g == best_start) {
        out += "::";
        // One less than the run, because the loop's own increment takes the last step.
        g += best_len - 1;
        continue;
      }
      // After "::" the text already ends in a colon, so none is added.
      if (!out.empty() && out.back() != ':') out += ':';
      std::snprintf(buf, sizeof buf, "%x", groups[g]);
      out += buf;
    }
  }
  if (!zone_.empty()) {
    out += '%';
    out += zone_;
  }
  return out;
}

IPPrefix::IPPrefix(const IPAddress& address, int bits)
    : address_(address.WithoutZone()), bits_(bits) {}

std::optional<IPPrefix> IPPrefix::Parse(std::string_view text) {
  // An earlier slash stays in the address part, where parsing refuses it.
  size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addr_text = text.substr(0, slash);
  std::string_view bits_text = text.substr(slash + 1);
  if (addr_text.find('%') != std::string_view::npos) return std::nullopt;
  auto address = IPAddress::Parse(addr_text);
  if (!address) return std::nullopt;
  // Three digits at most keep bits below 1000, so the sum cannot overflow before the range check.
  if (bits_text.empty() || bits_text.size() > 3) return std::nullopt;
  if (bits_text.size() > 1 && bits_text[0] == '0') return std::nullopt;
  int bits = 0;
  for (char c : bits_text) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > address->BitLength()) return std::nullopt;
  return IPPrefix(*address, bits);
}

bool IPPrefix::IsDefaultRoute() const { return bits_ == 0 && address_.IsUnspecified(); }

std::string IPPrefix::String() const { return address_.String() + "/" + std::to_string(bits_); }

}  // namespace orvel::conf
