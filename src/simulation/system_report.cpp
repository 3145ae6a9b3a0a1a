/*
 * Turns decoded driver configurations into text that can be compared line by line. DriverReport
 * walks adapters, peers and allowed IPs in the order given, without sorting, so the caller's order
 * is part of the result. ReportAddressText and the two hexadecimal helpers supply the values, and
 * nothing is read from the driver itself.
 */
#include "simulation/system_report.h"

#include <cstdio>

namespace orvel::simulation {

// For any family but IPv6 just the first four bytes are read; for IPv6 sixteen must be there.
std::string ReportAddressText(uint16_t family, const uint8_t* bytes) {
  char text[64];
  if (family != platform::sim::kFamilyIPv6) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
  }
  // The shortest form: the longest run of two or more zero groups as "::".
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // Starting at length 1 leaves a single zero group written as 0, and the strict comparison below
  // keeps the first of two equally long runs.
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    // For fd00:64::2 the groups are fd00, 64, five zeros and 2, so best is 2 and best_length 5.
    // The index moves to 6 here and the loop steps to 7; the final 2 gets no further colon because
    // the text already ends in one.
    if (i == best) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ":";
    std::snprintf(text, sizeof text, "%x", groups[i]);
    out += text;
  }
  return out;
}

namespace {

std::string keyHex(const platform::sim::ImageKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : key) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string hexNumber(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string DriverReport(const std::vector<ReportedAdapter>& adapters) {
  std::string out;
  for (const ReportedAdapter& adapter : adapters) {
    out += "adapter " + adapter.name + ": state " + std::to_string(adapter.state) + "\n";
    if (!adapter.configuration) {
      out += "  no configuration\n";
      continue;
    }
    const platform::sim::DecodedImage& image = *adapter.configuration;
    // The private key stays out of a report; that it was given does not.
    out += "  configuration: flags " + hexNumber(image.flags) + ", listen port " +
           std::to_string(image.listen_port) + ", " + std::to_string(image.peers.size()) +
           " peer(s)\n";
    for (const platform::sim::ImagePeer& peer : image.peers) {
      std::string endpoint = "none";
      // Family 0 is reported as no endpoint, and the address bytes are not looked at.
      if (peer.endpoint.family != 0) {
        const std::string address =
            ReportAddressText(peer.endpoint.family, peer.endpoint.address.data());
        // Brackets keep the colons of an IPv6 address apart from the one before the port.
        endpoint =
            (peer.endpoint.family == platform::sim::kFamilyIPv6 ? "[" + address + "]" : address) +
            ":" + std::to_string(peer.endpoint.port);
        if (peer.endpoint.scope_id != 0 || peer.endpoint.flow_info != 0) {
          endpoint += " scope " + std::to_string(peer.endpoint.scope_id) + " flow " +
                      std::to_string(peer.endpoint.flow_info);
        }
      }
      out += "  peer " + keyHex(peer.public_key) + ": flags " + hexNumber(peer.flags) +
             ", preshared key " +
             (peer.preshared_key == platform::sim::ImageKey{} ? "none" : "set") + ", endpoint " +
             endpoint + ", keepalive " + std::to_string(peer.persistent_keepalive) + "\n";
      out += "    allowed IPs:";
      for (const platform::sim::ImageAllowedIP& ip : peer.allowed_ips) {
        out +=
            " " + ReportAddressText(ip.family, ip.address.data()) + "/" + std::to_string(ip.cidr);
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace orvel::simulation
