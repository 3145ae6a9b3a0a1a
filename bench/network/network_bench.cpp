// Interface configuration on the simulated stack. For 1,000, 10,000 and
// 100,000 allowed prefixes (and as many addresses), the time of a first
// set-up and of a replacement, split into the time spent inside the stack
// and our own (route set building, row filling, the calls' sequencing).
// Our own time per prefix should stay flat as the count grows. Then the MTU
// evaluation over a route table of 10,000 rows.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/sim/ip_stack.h"
#include "platform/sim/manual_clock.h"
#include "tunnel/configure_interface.h"
#include "tunnel/mtu_monitor.h"
#include "tunnel/winipcfg/operations.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvel;
using platform::kAfInet;

// Forwards to the stack and adds up the time spent inside it.
class TimedIpHelper final : public platform::IpHelper {
 public:
  explicit TimedIpHelper(platform::IpHelper& inner) : inner_(inner) {}
  Clock::duration inside{0};

  template <typename F>
  auto timed(F f) {
    const auto start = Clock::now();
    auto result = f();
    inside += Clock::now() - start;
    return result;
  }

  Result<std::vector<platform::RouteRow>> GetIpForwardTable2(uint16_t f) override {
    return timed([&] { return inner_.GetIpForwardTable2(f); });
  }
  platform::RouteRow InitializeIpForwardEntry() override {
    return timed([&] { return inner_.InitializeIpForwardEntry(); });
  }
  Status CreateIpForwardEntry2(const platform::RouteRow& r) override {
    return timed([&] { return inner_.CreateIpForwardEntry2(r); });
  }
  Status DeleteIpForwardEntry2(const platform::RouteRow& r) override {
    return timed([&] { return inner_.DeleteIpForwardEntry2(r); });
  }
  Result<std::vector<platform::UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t f) override {
    return timed([&] { return inner_.GetUnicastIpAddressTable(f); });
  }
  platform::UnicastAddressRow InitializeUnicastIpAddressEntry() override {
    return timed([&] { return inner_.InitializeUnicastIpAddressEntry(); });
  }
  Status CreateUnicastIpAddressEntry(const platform::UnicastAddressRow& r) override {
    return timed([&] { return inner_.CreateUnicastIpAddressEntry(r); });
  }
  Status DeleteUnicastIpAddressEntry(const platform::UnicastAddressRow& r) override {
    return timed([&] { return inner_.DeleteUnicastIpAddressEntry(r); });
  }
  platform::IpInterfaceRow InitializeIpInterfaceEntry() override {
    return timed([&] { return inner_.InitializeIpInterfaceEntry(); });
  }
  Result<platform::IpInterfaceRow> GetIpInterfaceEntry(const platform::IpInterfaceRow& k) override {
    return timed([&] { return inner_.GetIpInterfaceEntry(k); });
  }
  Status SetIpInterfaceEntry(const platform::IpInterfaceRow& r) override {
    return timed([&] { return inner_.SetIpInterfaceEntry(r); });
  }
  Result<platform::InterfaceRow> GetIfEntry2(uint64_t l) override {
    return timed([&] { return inner_.GetIfEntry2(l); });
  }
  Result<std::vector<platform::AdapterAddresses>> GetAdaptersAddresses(uint16_t f,
                                                                       uint32_t x) override {
    return timed([&] { return inner_.GetAdaptersAddresses(f, x); });
  }
  Result<platform::InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t l) override {
    return timed([&] { return inner_.ConvertInterfaceLuidToGuid(l); });
  }
  Status SetInterfaceDnsSettings(const platform::InterfaceGuid& g,
                                 const platform::DnsInterfaceSettings& s) override {
    return timed([&] { return inner_.SetInterfaceDnsSettings(g, s); });
  }
  Result<platform::NotificationHandle> NotifyIpInterfaceChange(
      uint16_t f, platform::IpInterfaceChangeCallback c) override {
    return inner_.NotifyIpInterfaceChange(f, std::move(c));
  }
  Result<platform::NotificationHandle> NotifyRouteChange2(
      uint16_t f, platform::RouteChangeCallback c) override {
    return inner_.NotifyRouteChange2(f, std::move(c));
  }
  Status CancelMibChangeNotify2(platform::NotificationHandle h) override {
    return inner_.CancelMibChangeNotify2(h);
  }

 private:
  platform::IpHelper& inner_;
};

conf::IPPrefix prefix(uint8_t first, int i, int bits) {
  return conf::IPPrefix(
      conf::IPAddress::FromIPv4({first, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                                 static_cast<uint8_t>(i)}),
      bits);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double nsPer(Clock::duration d, int n) {
  return std::chrono::duration<double, std::nano>(d).count() / n;
}

void configureBench(int count) {
  conf::Config config;
  config.Name = "bench";
  config.Peers.emplace_back();
  for (int i = 0; i < count; ++i) {
    config.Peers[0].AllowedIPs.push_back(prefix(10, i, 32));
    config.Interface.Addresses.push_back(prefix(100, i, 32));
  }
  platform::sim::IpStack stack;
  TimedIpHelper timed(stack);
  platform::sim::ManualClock clock;
  winipcfg::ChangeNotifications notifications(stack);
  tunnel::NetworkEnvironment env;
  env.ip_helper = &timed;
  env.notifications = &notifications;
  env.clock = &clock;
  const uint64_t luid = stack.AddInterface("bench", 1420, platform::kIfOperStatusUp);
  (void)stack.AddIpInterface(luid, kAfInet);

  // The best of three runs of each, against noise from other processes.
  constexpr int kRuns = 3;
  for (const char* what : {"first set-up", "replacement"}) {
    Clock::duration total = Clock::duration::max();
    Clock::duration inside{};
    for (int run = 0; run < kRuns; ++run) {
      // A first set-up finds the adapter empty.
      if (what[0] == 'f') {
        (void)winipcfg::FlushRoutes(stack, luid, kAfInet);
        (void)winipcfg::FlushIPAddresses(stack, luid, kAfInet);
      }
      timed.inside = {};
      const auto start = Clock::now();
      Status s = tunnel::configureInterface(env, kAfInet, config, luid);
      const auto elapsed = Clock::now() - start;
      if (!s.ok()) {
        std::printf("failed: %s\n", s.error().Message().c_str());
        return;
      }
      if (elapsed < total) {
        total = elapsed;
        inside = timed.inside;
      }
    }
    timed.inside = inside;
    const auto ours = total - timed.inside;
    std::printf(
        "%7d prefixes, %-12s total %9.1f ms  stack %9.1f ms  ours %8.1f ms = %6.0f ns/prefix\n",
        count, what, ms(total), ms(timed.inside), ms(ours), nsPer(ours, count));
  }
}

void mtuBench() {
  platform::sim::IpStack stack;
  TimedIpHelper timed(stack);
  platform::sim::ManualClock clock;
  winipcfg::ChangeNotifications notifications(stack);
  tunnel::NetworkEnvironment env;
  env.ip_helper = &timed;
  env.notifications = &notifications;
  env.clock = &clock;
  const uint64_t tunnel = stack.AddInterface("tun", 1420, platform::kIfOperStatusUp);
  (void)stack.AddIpInterface(tunnel, kAfInet);
  // Ten interfaces with a default route each, and narrower routes up to
  // 10,000 rows.
  std::vector<uint64_t> lans;
  for (int i = 0; i < 10; ++i) {
    lans.push_back(stack.AddPhysicalInterface("lan" + std::to_string(i), 1500 - i, 10 + i, 5));
  }
  const int narrow = 10000 - static_cast<int>(stack.GetIpForwardTable2(kAfInet)->size());
  for (int i = 0; i < narrow; ++i) {
    platform::RouteRow r = stack.InitializeIpForwardEntry();
    r.interface_luid = lans[i % lans.size()];
    const conf::IPPrefix p = prefix(172, i, 32);
    r.destination.prefix.family = kAfInet;
    std::copy_n(p.Addr().Bytes(), 4, r.destination.prefix.bytes.begin());
    r.destination.prefix_length = 32;
    r.next_hop.family = kAfInet;
    (void)stack.AddRoute(r);
  }
  constexpr int kRuns = 100;
  timed.inside = {};
  const auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    // The start of a monitor is one evaluation: the default interface, its
    // MTU and the write of the tunnel's row.
    auto monitor = tunnel::monitorMTU(env, kAfInet, tunnel);
    if (!monitor.ok()) {
      std::printf("failed: %s\n", monitor.error().Message().c_str());
      return;
    }
    for (auto& c : *monitor) (void)c->Unregister();
  }
  const auto total = Clock::now() - start;
  std::printf("MTU evaluation over %zu routes: %.3f ms each (stack %.3f ms, ours %.3f ms)\n",
              stack.GetIpForwardTable2(kAfInet)->size(), ms(total) / kRuns,
              ms(timed.inside) / kRuns, ms(total - timed.inside) / kRuns);
}

}  // namespace

int main() {
  for (int count : {1000, 10000, 100000}) configureBench(count);
  mtuBench();
  return 0;
}
