// Interface configuration on the simulated stack. For 1,000, 10,000 and
// 100,000 allowed prefixes (and as many addresses), the time of a first
// set-up and of a replacement, split into the time spent inside the stack
// and our own (route set building, row filling, the calls' sequencing).
// Our own time per prefix should stay flat as the count grows. Then the MTU
// evaluation over a route table of 10,000 rows.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/net/forwarding_ip_helper.h"
#include "platform/time/sim/manual_clock.h"
#include "simulation/simulated_network.h"
#include "tunnel/configure_interface.h"
#include "tunnel/mtu_monitor.h"
#include "tunnel/winipcfg/operations.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvel;
using platform::kAfInet;

// Forwards to the stack and adds up the time spent inside it.
class TimedIpHelper final : public platform::ForwardingIpHelper {
 public:
  using ForwardingIpHelper::ForwardingIpHelper;
  Clock::duration inside{0};

 protected:
  void Before(platform::IpHelperCall, uint64_t, uint16_t) override { started_ = Clock::now(); }
  void After(platform::IpHelperCall) override { inside += Clock::now() - started_; }

 private:
  // A notification's callback may call in from the stack's own thread.
  static inline thread_local Clock::time_point started_;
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
  platform::sim::ManualClock clock;
  simulation::SimulatedNetwork machine(clock);
  platform::sim::IpStack& stack = machine.stack;
  TimedIpHelper timed(stack);
  tunnel::NetworkEnvironment& env = machine.env;
  env.ip_helper = &timed;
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
  platform::sim::ManualClock clock;
  simulation::SimulatedNetwork machine(clock);
  platform::sim::IpStack& stack = machine.stack;
  TimedIpHelper timed(stack);
  tunnel::NetworkEnvironment& env = machine.env;
  env.ip_helper = &timed;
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
