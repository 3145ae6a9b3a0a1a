// The in-memory tunnel configuration: one interface and its peers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conf/ip.h"
#include "conf/key.h"

namespace orvel::conf {

// Where a peer is reached.
struct Endpoint {
  // A host name, an IPv4 literal, or an IPv6 literal without brackets (which
  // may keep a zone after "%"). Empty means the peer has no endpoint.
  std::string Host;
  uint16_t Port = 0;

  bool IsEmpty() const { return Host.empty(); }
  // "[host]:port" when the host contains a colon, else "host:port".
  std::string String() const;

  friend bool operator==(const Endpoint& a, const Endpoint& b) {
    return a.Host == b.Host && a.Port == b.Port;
  }
};

// A traffic byte count.
struct Bytes {
  uint64_t value = 0;
  // "1.50 KiB" and the like (number and unit separated by a no-break space).
  std::string String() const;
};

// Time of the last handshake, nanoseconds since 1970-01-01 00:00 UTC.
struct HandshakeTime {
  int64_t unix_nanos = 0;
  // Relative to the system clock: "Now", "1 hour(s), 1 minute(s), 1 second(s) ago".
  std::string String() const;
  // Relative to a given current time, in nanoseconds since 1970.
  std::string StringAt(int64_t now_unix_nanos) const;
};

struct Interface {
  Key PrivateKey;
  std::vector<IPPrefix> Addresses;
  uint16_t ListenPort = 0;
  uint16_t MTU = 0;  // 0: follow the default route
  std::vector<IPAddress> DNS;
  std::vector<std::string> DNSSearch;
  std::string PreUp;
  std::string PostUp;
  std::string PreDown;
  std::string PostDown;
  bool TableOff = false;
};

struct Peer {
  Key PublicKey;
  Key PresharedKey;
  std::vector<IPPrefix> AllowedIPs;
  conf::Endpoint Endpoint;
  uint16_t PersistentKeepalive = 0;
  Bytes RxBytes;
  Bytes TxBytes;
  HandshakeTime LastHandshakeTime;
};

struct Config {
  std::string Name;
  conf::Interface Interface;
  std::vector<Peer> Peers;
};

}  // namespace orvel::conf
