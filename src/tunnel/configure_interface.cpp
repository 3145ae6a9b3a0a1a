/*
 * Applies one configuration to one address family of one interface: routes first, then addresses,
 * then the interface row, then DNS, ending at the first failure. configureInterface owns the loop
 * and the waiting; attemptOnce makes a full pass and reports through Attempt whether another is
 * worthwhile. Nothing is undone after a failed pass, and a retry starts again from the routes.
 */
#include "tunnel/configure_interface.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "base/format.h"
#include "base/logger.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::tunnel {
namespace {

using platform::kAfInet;
using platform::kAfInet6;
using winipcfg::RouteData;

// At boot the stack may not know the adapter for a while: one try and up
// to this many retries, one second apart.
constexpr int kBootRetries = 15;

// Lets attemptOnce drop duplicate routes through an unordered_set. Equal routes must hash equally,
// so a field mixed in here must also count in RouteData's equality.
struct RouteHash {
  size_t operator()(const RouteData& r) const {
    size_t h = static_cast<size_t>(r.destination.Bits()) * 131 + r.metric;
    const auto& d = r.destination.Addr().Bytes16();
    const auto& n = r.next_hop.Bytes16();
    for (size_t i = 0; i < 16; ++i) h = h * 31 + d[i] * 7 + n[i];
    return h ^ static_cast<size_t>(r.destination.Addr().Family());
  }
};

bool ofFamily(const conf::IPAddress& address, uint16_t family) {
  return static_cast<uint16_t>(address.Family()) == family;
}

conf::IPAddress unspecified(conf::AddressFamily family) {
  return family == conf::AddressFamily::kIPv4 ? conf::IPAddress::FromIPv4({0, 0, 0, 0})
                                              : conf::IPAddress::FromIPv6({});
}

// A prefix length Windows handed us, which may exceed the family's.
std::string prefixText(const conf::IPAddress& address, int bits) {
  if (bits > address.BitLength()) return "invalid Prefix";
  return conf::IPPrefix(address, bits).String();
}

// Reads the raw socket address by fixed offsets. Both the declared length and the bytes held must
// cover the structure, 16 for IPv4 and 28 for IPv6; a shorter or other entry gives nullopt, which
// the cleanup skips. The family is little-endian: hex bytes 17 00 give 23.
std::optional<conf::IPAddress> decodeSockaddr(const platform::AdapterUnicastAddress& entry) {
  const std::vector<uint8_t>& raw = entry.sockaddr;
  if (raw.size() < 2) return std::nullopt;
  const uint16_t family = static_cast<uint16_t>(raw[0] | raw[1] << 8);
  if (entry.length >= 16 && raw.size() >= 16 && family == kAfInet) {
    return conf::IPAddress::FromIPv4({raw[4], raw[5], raw[6], raw[7]});
  }
  if (entry.length >= 28 && raw.size() >= 28 && family == kAfInet6) {
    std::array<uint8_t, 16> bytes;
    std::copy_n(raw.begin() + 8, 16, bytes.begin());
    return conf::IPAddress::FromIPv6(bytes);
  }
  return std::nullopt;
}

}  // namespace

void cleanupAddressesOnDisconnectedInterfaces(const NetworkEnvironment& env, uint16_t family,
                                              const std::vector<conf::IPPrefix>& addresses) {
  if (addresses.empty()) return;
  std::set<std::string> wanted;
  for (const conf::IPPrefix& p : addresses) wanted.insert(p.Addr().String());
  auto adapters = env.ip_helper->GetAdaptersAddresses(family, 0);
  if (!adapters.ok()) return;
  for (const platform::AdapterAddresses& adapter : *adapters) {
    // An adapter that is up may be using the address, so its entry stays even when it matches.
    if (adapter.oper_status == platform::kIfOperStatusUp) continue;
    for (const platform::AdapterUnicastAddress& entry : adapter.unicast) {
      std::optional<conf::IPAddress> address = decodeSockaddr(entry);
      if (!address || wanted.count(address->String()) == 0) continue;
      Logf("Cleaning up stale address %s from interface \u2018%s\u2019",
           prefixText(*address, entry.on_link_prefix_length), adapter.friendly_name);
      // The row names the adapter and address to delete. The result is dropped because attemptOnce
      // sets the addresses again and reports what is still wrong.
      platform::UnicastAddressRow row = env.ip_helper->InitializeUnicastIpAddressEntry();
      row.interface_luid = adapter.luid;
      row.address = winipcfg::ToSocketAddress(*address);
      row.on_link_prefix_length = entry.on_link_prefix_length;
      (void)env.ip_helper->DeleteUnicastIpAddressEntry(row);
    }
  }
}

namespace {

// The outcome of one attempt: done (successfully or not), or a failure
// worth another attempt because the stack does not know the interface yet.
struct Attempt {
  Status status;
  bool retry = false;
};

Attempt attemptOnce(const NetworkEnvironment& env, uint16_t family, const conf::Config& conf,
                    uint64_t luid, bool retry_at_boot) {
  platform::IpHelper& ip = *env.ip_helper;
  // Only a plain "not found" from the stack means the interface is not
  // there yet; anything else is final.
  auto fail = [&](Status s, std::string_view context) -> Attempt {
    // The error goes back without context because it is only logged; on the last attempt
    // retry_at_boot is false and the context is added below.
    if (retry_at_boot && s.error().WindowsCode() == platform::kErrorNotFound) {
      return Attempt{std::move(s), true};
    }
    return Attempt{Errorf("%s: %w", context, s.error())};
  };

  std::unordered_set<RouteData, RouteHash> route_set;
  size_t allowed_count = 0;
  for (const conf::Peer& peer : conf.Peers) allowed_count += peer.AllowedIPs.size();
  route_set.reserve(allowed_count);
  bool has_routes = false, has_default = false, has_addresses = false;
  for (const conf::Peer& peer : conf.Peers) {
    for (const conf::IPPrefix& allowed : peer.AllowedIPs) {
      route_set.insert(RouteData{winipcfg::Masked(allowed), unspecified(allowed.Family()), 0});
      if (ofFamily(allowed.Addr(), family)) {
        has_routes = true;
        if (allowed.Bits() == 0) has_default = true;
      }
    }
  }
  for (const conf::IPPrefix& address : conf.Interface.Addresses) {
    if (ofFamily(address.Addr(), family)) has_addresses = true;
  }

  // TableOff skips only this step; has_routes and has_default still decide the MTU and metric
  // further down.
  if (!conf.Interface.TableOff && has_routes) {
    std::vector<RouteData> routes(route_set.begin(), route_set.end());
    if (Status s = winipcfg::SetRoutesForFamily(ip, luid, family, routes); !s.ok()) {
      return fail(std::move(s), "unable to set routes");
    }
  }

  if (has_addresses) {
    Status s = winipcfg::SetIPAddressesForFamily(ip, luid, family, conf.Interface.Addresses);
    // A disconnected adapter may still hold the address, so stale copies are removed and the call
    // is made once more. A second failure goes to fail.
    if (!s.ok() && s.error().WindowsCode() == platform::kErrorObjectAlreadyExists) {
      cleanupAddressesOnDisconnectedInterfaces(env, family, conf.Interface.Addresses);
      s = winipcfg::SetIPAddressesForFamily(ip, luid, family, conf.Interface.Addresses);
    }
    if (!s.ok()) return fail(std::move(s), "unable to set ips");
  }

  {
    // The MTU monitor rewrites this row too; neither may write between the
    // other's read and write.
    std::lock_guard row_lock(env.row_locks->For(luid, family));
    auto row = winipcfg::GetIpInterface(ip, luid, family);
    if (!row.ok()) return Attempt{std::move(row).error()};
    row->router_discovery_behavior = 0;  // RouterDiscoveryDisabled
    row->dad_transmits = 0;
    row->managed_address_configuration_supported = false;
    row->other_stateful_configuration_supported = false;
    // Without a configured MTU, or with nothing of this family in use, the value just read is
    // written back.
    if (conf.Interface.MTU > 0 && (has_addresses || has_routes)) row->nl_mtu = conf.Interface.MTU;
    // Windows adds the interface metric to the route metric and prefers the lowest sum; the routes
    // above carry 0, so the tunnel's default route totals 0.
    if (has_default) {
      row->use_automatic_metric = false;
      row->metric = 0;
    }
    if (Status s = ip.SetIpInterfaceEntry(*row); !s.ok()) {
      return fail(std::move(s), "unable to set metric and MTU");
    }
  }

  const winipcfg::DnsFallback dns_fallback{env.registry, env.services};
  if (Status s = winipcfg::SetDNS(ip, dns_fallback, luid, family, conf.Interface.DNS,
                                  conf.Interface.DNSSearch);
      !s.ok()) {
    return fail(std::move(s), "unable to set DNS");
  }
  return Attempt{};
}

}  // namespace

Status configureInterface(const NetworkEnvironment& env, uint16_t family, const conf::Config& conf,
                          uint64_t luid) {
  bool retry_at_boot = env.started_at_boot();
  std::optional<Error> last_error;
  // Attempts 1 to 14 may ask for another, but attempt 15 runs with retry_at_boot false, so the
  // loop ends after at most 16 passes and 15 one-second sleeps.
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) {
      Logf("Retrying interface configuration after failure because system just booted (T+%v): %v",
           std::chrono::milliseconds(env.clock->TickCount64()), *last_error);
      env.clock->SleepFor(std::chrono::seconds(1));
      retry_at_boot = attempt < kBootRetries;
    }
    Attempt result = attemptOnce(env, family, conf, luid, retry_at_boot);
    if (!result.retry) return std::move(result.status);
    last_error = std::move(result.status).error();
  }
}

}  // namespace orvel::tunnel
