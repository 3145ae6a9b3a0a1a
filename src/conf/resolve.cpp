#include "conf/resolve.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/logger.h"
#include "conf/quoted_text.h"

namespace orvel::conf {
namespace {

constexpr auto kRetryPause = std::chrono::seconds(4);
constexpr int kAttempts = 10;
constexpr int kAttemptsAtBoot = 30;

// Two entries print the same canonical text exactly when these values are
// equal: family, address bytes, zone and, for a prefix, its length (an
// address written without a length already carries the full one). So the
// values are compared and hashed, without formatting any text.
uint64_t mix(uint64_t h, uint8_t byte) { return (h ^ byte) * 0x100000001b3ull; }

uint64_t hashAddress(const IPAddress& a) {
  uint64_t h = 0xcbf29ce484222325ull;
  h = mix(h, static_cast<uint8_t>(a.Family()));
  for (size_t i = 0; i < a.ByteLength(); ++i) h = mix(h, a.Bytes()[i]);
  for (char c : a.Zone()) h = mix(h, static_cast<uint8_t>(c));
  return h;
}

uint64_t hashEntry(const IPAddress& a) { return hashAddress(a); }
uint64_t hashEntry(const IPPrefix& p) {
  return mix(hashAddress(p.Addr()), static_cast<uint8_t>(p.Bits()));
}

// Short lists (the usual ten allowed IPs of a peer) are compared pairwise;
// longer ones go through one open-addressed table of kept positions, so the
// work stays linear with a single allocation.
constexpr size_t kPairwiseLimit = 16;

template <typename T>
void keepFirstOfEach(std::vector<T>& entries) {
  size_t kept = 0;
  auto keep = [&](size_t i) {
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  };
  if (entries.size() <= kPairwiseLimit) {
    for (size_t i = 0; i < entries.size(); ++i) {
      bool seen = false;
      for (size_t k = 0; k < kept && !seen; ++k) seen = entries[k] == entries[i];
      if (!seen) keep(i);
    }
  } else {
    size_t slots = 1;
    while (slots < entries.size() * 2) slots <<= 1;
    // Position + 1 of a kept entry; 0 is an empty slot.
    std::vector<size_t> table(slots, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t slot = static_cast<size_t>(hashEntry(entries[i])) & (slots - 1);
      bool seen = false;
      while (table[slot] != 0) {
        if (entries[table[slot] - 1] == entries[i]) {
          seen = true;
          break;
        }
        slot = (slot + 1) & (slots - 1);
      }
      if (seen) continue;
      table[slot] = kept + 1;
      keep(i);
    }
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

bool startedAtBoot(const ResolveEnvironment& env) {
  return env.StartedAtBoot ? env.StartedAtBoot() : false;
}

}  // namespace

void DeduplicateNetworkEntries(Config& config) {
  keepFirstOfEach(config.Interface.Addresses);
  keepFirstOfEach(config.Interface.DNS);
  for (Peer& peer : config.Peers) keepFirstOfEach(peer.AllowedIPs);
}

ResolveEnvironment ResolveEnvironment::System(std::function<bool()> started_at_boot) {
  return ResolveEnvironment{&platform::SystemResolver(), &platform::SystemClock(),
                            std::move(started_at_boot)};
}

Result<std::string> resolveHostnameOnce(std::string_view host, platform::Resolver& resolver) {
  platform::AddrInfoHints hints;
  hints.flags = 0;
  hints.family = platform::kAfUnspec;
  hints.socket_type = platform::kSockDgram;
  hints.protocol = 0;
  auto entries = resolver.LookupAddrInfo(host, hints);
  if (!entries.ok()) return std::move(entries).error();
  if (entries->empty()) return Error::FromWindows(platform::kWsaHostNotFound);
  std::optional<IPAddress> first_v6;
  for (const platform::AddrInfoEntry& entry : *entries) {
    if (entry.family == platform::kAfInet) {
      // IPv4 wins wherever it stands in the list.
      return IPAddress::FromIPv4({entry.bytes[0], entry.bytes[1], entry.bytes[2], entry.bytes[3]})
          .String();
    }
    if (entry.family == platform::kAfInet6 && !first_v6) {
      first_v6 = IPAddress::FromIPv6(
          entry.bytes, entry.scope_id != 0 ? std::to_string(entry.scope_id) : std::string());
    }
  }
  if (first_v6) return first_v6->String();
  return Error::FromWindows(platform::kWsaHostNotFound);
}

Result<std::string> resolveHostname(std::string_view host, const ResolveEnvironment& env) {
  const int attempts = startedAtBoot(env) ? kAttemptsAtBoot : kAttempts;
  // The host is part of the endpoint's value, written into the ring log.
  const std::string shown = hideSecrets(host, TextPlace::ValueOf("endpoint"));
  std::optional<Error> last;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) env.clock->SleepFor(kRetryPause);
    auto address = resolveHostnameOnce(host, *env.resolver);
    if (address.ok()) return address;
    Error err = std::move(address).error();
    const auto code = FindWindowsCode(err);
    if (code == platform::kWsaTryAgain) {
      Logf("Temporary DNS error when resolving %s, so sleeping for 4 seconds", shown);
    } else if (code == platform::kWsaHostNotFound && startedAtBoot(env)) {
      Logf("Host not found when resolving %s at boot time, so sleeping for 4 seconds", shown);
    } else {
      return err;
    }
    last = std::move(err);
  }
  return *last;
}

Status ResolveEndpoints(Config& config, const ResolveEnvironment& env) {
  for (Peer& peer : config.Peers) {
    if (peer.Endpoint.IsEmpty()) continue;
    auto address = resolveHostname(peer.Endpoint.Host, env);
    if (!address.ok()) {
      peer.Endpoint.Host.clear();
      return std::move(address).error();
    }
    peer.Endpoint.Host = std::move(*address);
  }
  return Ok();
}

}  // namespace orvel::conf
