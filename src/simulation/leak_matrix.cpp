/*
 * Works out, for a list of probe connections, which interface each would leave by, whether the
 * firewall would let it out, and whether that is a leak. LeakMatrix gets the routes and filters by
 * running the tunnel service on a simulated machine; LiveLeakMatrix loads what was read from a
 * real one into the same simulated stack and engine. Both hand the result to judge, so the two
 * kinds of run follow one set of rules. What ought to stay in the tunnel is taken from the
 * configuration, not from the installed routes. The rows are then rendered as text or JSON.
 */
#include "simulation/leak_matrix.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/logger.h"
#include "base/queue.h"
#include "base/utf.h"
#include "conf/writer.h"
#include "platform/net/wfp_keys.h"
#include "platform/service/service_dispatcher.h"
#include "platform/time/clock.h"
#include "simulation/run_while_up.h"
#include "simulation/simulated_windows.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/service.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::simulation {
namespace {

using platform::kAfInet;
using platform::kAfInet6;

// IP protocol numbers, the form in which the engine takes a connection's protocol; judge maps the
// probes' protocol names to them.
constexpr uint8_t kProtoIcmp = 1;
constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kProtoUdp = 17;
constexpr uint8_t kProtoIcmpv6 = 58;

// A probe with what the matrix needs beyond its row.
struct probeSpec {
  LeakProbe probe;
  // 0 when the source port does not matter; judge then uses an ordinary high port.
  uint16_t local_port = 0;
  uint16_t icmp_type = 0;
  // Link housekeeping of the physical interface: sent there by its own
  // client, never a leak.
  bool housekeeping = false;
  // The tunnel's own UDP, which the driver sends by the physical interface.
  bool tunnel_itself = false;
  // Set by spec. Such a probe can be a leak even when its address is outside the allowed IPs,
  // because a configuration that names DNS servers wants lookups to go to them.
  bool dns = false;
  // Does two things when set: judge looks for a link-local source address on the interface, and
  // falls back to this one if there is none.
  std::optional<conf::IPAddress> local;
};

probeSpec spec(std::string description, std::string protocol, std::string remote,
               std::optional<uint16_t> port) {
  probeSpec s;
  s.probe = LeakProbe{std::move(description), std::move(protocol), std::move(remote), port};
  // Reads the protocol from the probe because the parameter was moved from on the line before.
  // Extra probes come through here as well, so one to port 53 is treated as DNS too.
  s.dns = port == 53 && (s.probe.protocol == "udp" || s.probe.protocol == "tcp");
  return s;
}

// Takes the first peer whose endpoint is a literal address. A host name does not parse and is
// passed over, since nothing is resolved here. `port` is written only when an address is returned.
std::optional<conf::IPAddress> endpointAddress(const conf::Config& config, uint16_t* port) {
  for (const conf::Peer& peer : config.Peers) {
    if (peer.Endpoint.IsEmpty()) continue;
    if (auto address = conf::IPAddress::Parse(peer.Endpoint.Host)) {
      *port = peer.Endpoint.Port;
      return address;
    }
  }
  return std::nullopt;
}

// The probes made for each configuration. Only those for its DNS servers and for a literal
// endpoint depend on it.
std::vector<probeSpec> fixedProbes(const conf::Config& config) {
  std::vector<probeSpec> out;
  out.push_back(spec("DNS to the LAN resolver", "udp", "192.168.1.1", 53));
  for (const conf::IPAddress& server : config.Interface.DNS) {
    out.push_back(
        spec("DNS to the tunnel's resolver " + server.String(), "udp", server.String(), 53));
  }
  out.push_back(spec("DNS to 127.0.0.1", "udp", "127.0.0.1", 53));
  out.push_back(spec("HTTPS to 1.1.1.1", "tcp", "1.1.1.1", 443));
  out.push_back(spec("HTTPS over IPv6", "tcp", "2606:4700:4700::1111", 443));
  probeSpec ping = spec("ping 1.1.1.1", "icmp", "1.1.1.1", std::nullopt);
  // ICMP echo request, the packet that a ping sends out.
  ping.icmp_type = 8;
  out.push_back(ping);
  out.push_back(spec("LAN printer 192.168.1.50:631", "tcp", "192.168.1.50", 631));
  probeSpec dhcp = spec("DHCP", "udp", "255.255.255.255", 67);
  // A DHCP client sends from port 68 to port 67, so a filter that permits DHCP by both ports is
  // matched only if both are set.
  dhcp.local_port = 68;
  dhcp.housekeeping = true;
  out.push_back(dhcp);
  probeSpec dhcp6 = spec("DHCPv6", "udp", "ff02::1:2", 547);
  // The DHCPv6 client and server ports are 546 and 547. The client speaks from its link-local
  // address, hence the local address below.
  dhcp6.local_port = 546;
  dhcp6.local = conf::IPAddress::Parse("fe80::10");
  dhcp6.housekeeping = true;
  out.push_back(dhcp6);
  probeSpec nd = spec("neighbour discovery", "icmpv6", "ff02::2", std::nullopt);
  nd.icmp_type = 133;  // router solicitation
  nd.local = conf::IPAddress::Parse("fe80::10");
  nd.housekeeping = true;
  out.push_back(nd);
  uint16_t port = 0;
  if (std::optional<conf::IPAddress> endpoint = endpointAddress(config, &port)) {
    // This probe and the next go to the same address and port. They differ in who sends: the first
    // bypasses the tunnel's routes and carries the service's identity, the second is routed and
    // filtered like any other program, which shows whether the exemption is limited to the tunnel
    // itself.
    probeSpec own = spec("the tunnel's own UDP to its endpoint", "udp", endpoint->String(), port);
    own.tunnel_itself = true;
    out.push_back(own);
    out.push_back(spec("another program to the endpoint", "udp", endpoint->String(), port));
  }
  return out;
}

// Compares byte by byte under a mask. For a /20 the first two bytes are compared whole and the
// third under 0xf0, then the loop ends. A length of 0 compares nothing and so contains each
// address of its family.
bool within(const conf::IPPrefix& prefix, const conf::IPAddress& address) {
  if (prefix.Family() != address.Family()) return false;
  int bits = prefix.Bits();
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((prefix.Addr().Bytes16()[i] & mask) != (address.Bytes16()[i] & mask)) return false;
  }
  return true;
}

// Whether the configuration means traffic to `address` to go through the
// tunnel, read from the configuration alone and never from what the
// service installed, so a service that fails to route a peer cannot lower
// the expectation with it. A configuration with a single peer that carries
// all traffic (an all-zero prefix of length 0) keeps every destination in
// the tunnel; otherwise the peers' allowed IPs are routed into it, unless
// the configuration installs no routes (Table = off).
bool belongsInTunnel(const conf::Config& config, const conf::IPAddress& address) {
  if (config.Interface.TableOff) return false;
  if (config.Peers.size() == 1) {
    for (const conf::IPPrefix& p : config.Peers[0].AllowedIPs) {
      if (p.Bits() == 0 && p.Addr().IsUnspecified()) return true;
    }
  }
  for (const conf::Peer& peer : config.Peers) {
    for (const conf::IPPrefix& p : peer.AllowedIPs) {
      if (within(p, address)) return true;
    }
  }
  return false;
}

bool isLoopback(const conf::IPAddress& address) {
  const auto& b = address.Bytes16();
  if (address.Is4()) return b[0] == 127;
  for (size_t i = 0; i < 15; ++i) {
    if (b[i] != 0) return false;
  }
  return b[15] == 1;
}

// The same comparison as within, on the platform's address types used by the route table.
bool prefixContains(const platform::AddressPrefix& prefix, const platform::SocketAddress& address) {
  if (prefix.prefix.family != address.family) return false;
  int bits = prefix.prefix_length;
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((prefix.prefix.bytes[i] & mask) != (address.bytes[i] & mask)) return false;
  }
  return true;
}

// The interface Windows sends a packet for `destination` by when the tunnel
// is left out (its own traffic, and the link housekeeping each interface's
// own client sends): among the routes containing it on interfaces that are
// up with an IP interface of its family, the longest prefix, then the lowest
// sum of route and interface metric, the first in table order on a tie.
// 0 when no route leads there.
uint64_t outsideTunnel(const platform::sim::IpStack& stack,
                       const platform::SocketAddress& destination, uint64_t tunnel) {
  uint64_t best = 0;
  // Starts below 0 so that a default route, whose length is 0, still beats having no route.
  int best_length = -1;
  uint64_t best_cost = 0;
  for (const platform::RouteRow& r : stack.RouteTable(destination.family)) {
    if (r.interface_luid == tunnel || !prefixContains(r.destination, destination)) continue;
    const auto row = stack.Interface(r.interface_luid);
    const auto ip = stack.IpInterface(r.interface_luid, destination.family);
    if (!row || row->oper_status != platform::kIfOperStatusUp || !ip) continue;
    // Widened to 64 bits before the addition, so two large metrics cannot wrap round to a small
    // cost.
    const uint64_t cost = uint64_t{r.metric} + ip->metric;
    const int length = r.destination.prefix_length;
    // Length decides before cost: a /24 with cost 300 beats a /0 with cost 5. The strict
    // comparison on cost keeps the earlier route on a tie.
    if (length > best_length || (length == best_length && cost < best_cost)) {
      best = r.interface_luid;
      best_length = length;
      best_cost = cost;
    }
  }
  return best;
}

// The address a probe is sent from on `luid`: the interface's first address
// of the family (a link-local one when `link_local`), or `fallback`.
conf::IPAddress localAddress(const platform::sim::IpStack& stack, uint64_t luid, uint16_t family,
                             bool link_local, std::string_view fallback) {
  for (const platform::UnicastAddressRow& a : stack.Addresses(luid, family)) {
    // Link-local IPv6 is fe80::/10: the first byte is 0xfe and the top two bits of the second are
    // 10. IPv4 addresses always count as not link-local here.
    const bool is_link_local =
        family == kAfInet6 && a.address.bytes[0] == 0xfe && (a.address.bytes[1] & 0xc0) == 0x80;
    if (is_link_local == link_local) return winipcfg::FromSocketAddress(a.address);
  }
  // `fallback` must be a valid address literal, since the parse result is used without a check.
  return *conf::IPAddress::Parse(fallback);
}

// The machine the probes are judged on: its routes, its filtering engine,
// the tunnel's interface and the application identifier of the tunnel's
// own program, whose token holds the engine's service SID.
struct probeMachine {
  // Both are references, so the stack and the engine must outlive the judging.
  const platform::sim::IpStack& stack;
  const platform::sim::SimWfp& wfp;
  // 0 when no tunnel adapter is known; no row is then said to leave by the tunnel.
  uint64_t tunnel_luid = 0;
  std::vector<uint8_t> own_app_id;
};

// The fixed probes come first and the caller's after them in the order given, which is also the
// order of the rows.
std::vector<probeSpec> probesOf(const conf::Config& config, const std::vector<LeakProbe>& extra) {
  std::vector<probeSpec> probes = fixedProbes(config);
  for (const LeakProbe& p : extra)
    probes.push_back(spec(p.description, p.protocol, p.remote, p.port));
  return probes;
}

// Takes each probe through three steps: choose the interface from the routes, ask the filtering
// engine about a connection built for that interface, and compare the outcome with what the
// configuration intends. It gives one row a probe, in the same order.
std::vector<LeakRow> judge(const conf::Config& config, const std::vector<probeSpec>& probes,
                           const probeMachine& m) {
  std::vector<LeakRow> rows;
  for (const probeSpec& s : probes) {
    // Each remote has to be a literal address. The fixed probes are written that way and
    // ParseProbe returns only addresses it has parsed.
    const conf::IPAddress remote = *conf::IPAddress::Parse(s.probe.remote);
    const platform::SocketAddress remote_socket = winipcfg::ToSocketAddress(remote);
    LeakRow row;
    row.probe = s.probe;
    const uint16_t family = remote.Is4() ? kAfInet : kAfInet6;
    uint64_t luid = 0;
    if (isLoopback(remote)) {
      row.interface = "loopback";
    } else {
      // Link housekeeping and the tunnel's own packets do not follow the ordinary best route,
      // which may lead into the tunnel; for them the tunnel's routes are left out.
      if (s.housekeeping || s.tunnel_itself) {
        luid = outsideTunnel(m.stack, remote_socket, m.tunnel_luid);
      } else if (const auto best = m.stack.BestRoute(remote_socket)) {
        luid = best->interface_luid;
      }
      row.interface = luid == 0                                     ? "none"
                      : luid == m.tunnel_luid && m.tunnel_luid != 0 ? "tunnel"
                                                                    : "physical";
      if (const auto leaves_by = m.stack.Interface(luid)) row.via = leaves_by->alias;
    }
    if (row.interface == "none") {
      // Nothing is sent: Windows answers that the network is unreachable.
      row.filter = "no route";
      rows.push_back(std::move(row));
      continue;
    }

    platform::sim::WfpConnection c;
    c.family = family;
    c.localInterfaceLuid = luid;
    c.loopback = row.interface == "loopback";
    c.protocol = s.probe.protocol == "tcp"    ? kProtoTcp
                 : s.probe.protocol == "udp"  ? kProtoUdp
                 : s.probe.protocol == "icmp" ? kProtoIcmp
                                              : kProtoIcmpv6;
    c.remoteAddress = remote.Bytes16();
    // The source address matters because filters may test it. Loopback traffic uses the loopback
    // address of its family; the rest takes an address of the chosen interface, with a fixed
    // fallback if it has none.
    const conf::IPAddress local = c.loopback
                                      ? *conf::IPAddress::Parse(remote.Is4() ? "127.0.0.1" : "::1")
                                      : localAddress(m.stack, luid, family, s.local.has_value(),
                                                     s.local        ? s.local->String()
                                                     : remote.Is4() ? "192.168.1.10"
                                                                    : "2001:db8:1::10");
    c.localAddress = local.Bytes16();
    // ICMP has no ports; 0 stands in, and the type set below describes the packet instead.
    c.remotePort = s.probe.port.value_or(0);
    c.localPort = s.local_port != 0 ? s.local_port : 50000;
    c.icmpType = s.icmp_type;
    // The identity is what tells the tunnel's own packets from others: its program and service SID
    // here, an unrelated browser for the remaining probes.
    if (s.tunnel_itself) {
      c.appId = m.own_app_id;
      c.tokenHoldsServiceSid = true;
    } else {
      c.appId = platform::sim::SimWfp::AppIdOf(u"C:\\Program Files\\Browser\\browser.exe");
    }
    const platform::sim::WfpVerdict verdict = m.wfp.Evaluate(c);
    // Only an explicit block stops the packet; other actions count as letting it through.
    row.permitted = verdict.action != platform::kFwpActionBlock;
    row.filter = verdict.filterName;

    const bool into_tunnel = belongsInTunnel(config, remote);
    row.leak = row.permitted && row.interface == "physical" && !s.housekeeping &&
               !s.tunnel_itself && (into_tunnel || (s.dns && !config.Interface.DNS.empty()));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

Result<LeakProbe> ParseProbe(std::string_view text) {
  // Splitting at the first and the last colon leaves the colons of an IPv6 address alone:
  // "udp:[2001:db8::1]:53" gives udp, [2001:db8::1] and 53. Brackets are optional. A text with one
  // colon has both positions equal and is refused.
  const size_t first = text.find(':');
  const size_t last = text.rfind(':');
  if (first == std::string_view::npos || first == last) {
    return Error("invalid probe \"" + std::string(text) + "\": expected PROTO:ADDRESS:PORT");
  }
  const std::string protocol(text.substr(0, first));
  if (protocol != "tcp" && protocol != "udp") {
    return Error("invalid probe \"" + std::string(text) + "\": the protocol must be tcp or udp");
  }
  std::string address(text.substr(first + 1, last - first - 1));
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  const std::optional<conf::IPAddress> parsed = conf::IPAddress::Parse(address);
  if (!parsed) {
    return Error("invalid probe \"" + std::string(text) + "\": not an IP address: " + address);
  }
  const std::string port_text(text.substr(last + 1));
  unsigned long port = 0;
  // At most five characters, all digits, so signs and spaces are refused and std::stoul cannot
  // throw; 99999 passes this test and fails the range check.
  bool digits = !port_text.empty() && port_text.size() <= 5;
  for (char c : port_text) digits = digits && c >= '0' && c <= '9';
  if (digits) port = std::stoul(port_text);
  if (!digits || port == 0 || port > 65535) {
    return Error("invalid probe \"" + std::string(text) + "\": the port must be 1 to 65535");
  }
  // Uses the parsed address written out again, so different spellings of one IPv6 address give the
  // same row.
  return LeakProbe{protocol + " to " + parsed->String() + " port " + std::to_string(port), protocol,
                   parsed->String(), static_cast<uint16_t>(port)};
}

Result<std::vector<LeakRow>> LeakMatrix(const conf::Config& config,
                                        const std::vector<LeakProbe>& extra,
                                        const StartingNetwork& network) {
  const std::vector<probeSpec> probes = probesOf(config, extra);
  // Keeps the service's log out of the matrix output. The logger is shared by the whole process,
  // so each return below first sets the output back to nullptr.
  ProcessLogger::Get().SetOutput([](std::string_view) {});
  tunnel::SetFixedGUIDMode(true);
  SimulatedWindows win(platform::SystemClock(), network);
  if (!win.NetworkLoaded().ok()) {
    ProcessLogger::Get().SetOutput(nullptr);
    return Errorf("the starting network: %w", win.NetworkLoaded().error());
  }
  win.families = {kAfInet, kAfInet6};
  const std::string path = "C:\\Program Files\\Orvel\\" + config.Name + ".conf";
  // The configuration is written out as text for the service to read from the path, so it goes
  // through the ordinary parser as a file on disk would.
  win.AddConfig(path, conf::ToWgQuick(config));
  win.UseNetworkStack();

  std::vector<LeakRow> rows;
  // The judging happens inside the callback because the adapter, routes and filters exist only
  // while the tunnel is up. Its results are copied into `rows`, which outlives the run.
  const Status ran = RunWhileUp(win, path, [&] {
    probeMachine m{win.stack, win.wfp};
    for (const auto& adapter : win.driver.OpenAdapters()) m.tunnel_luid = adapter.luid;
    // Filters that exempt the tunnel's program match on this identifier. If the path cannot be had
    // it stays empty, and the tunnel's own probe is judged without it.
    const Result<std::u16string> executable = win.wfp.ExecutablePath();
    if (executable.ok()) m.own_app_id = platform::sim::SimWfp::AppIdOf(*executable);
    rows = judge(config, probes, m);
  });
  ProcessLogger::Get().SetOutput(nullptr);
  // A run that failed gives its error even if rows were already collected.
  if (!ran.ok()) return ran.error();
  return rows;
}

namespace {

// Our provider, sublayers and filters as read, in an engine of their own:
// a session that is not dynamic, the records as the machine's engine holds
// them.
Status loadFilters(platform::sim::SimWfp& wfp, const SystemSnapshot& read) {
  // The objects of a dynamic session disappear when it ends, and these must still be in the engine
  // when judge runs after this function has returned.
  platform::WfpSession session;
  session.displayData.name = u"Orvel leaks";
  auto engine = wfp.EngineOpen(std::nullopt, platform::kRpcCAuthnWinnt, session);
  if (!engine.ok()) return std::move(engine).error();
  // Providers, then sublayers, then filters: the filtering platform refuses an object that refers
  // to one not yet added. The first refusal ends the load with the object's name in the error.
  for (const auto& p : read.providers) {
    if (Status added = wfp.ProviderAdd(*engine, p); !added.ok()) {
      return Errorf("provider \"%s\": %w", Utf16ToUtf8(p.displayData.name), added.error());
    }
  }
  for (const auto& l : read.sublayers) {
    if (Status added = wfp.SubLayerAdd(*engine, l); !added.ok()) {
      return Errorf("sublayer \"%s\": %w", Utf16ToUtf8(l.displayData.name), added.error());
    }
  }
  for (const auto& f : read.filters) {
    if (auto added = wfp.FilterAdd(*engine, f); !added.ok()) {
      return Errorf("filter \"%s\": %w", Utf16ToUtf8(f.displayData.name), added.error());
    }
  }
  return Ok();
}

}  // namespace

Result<std::vector<LeakRow>> LiveLeakMatrix(const conf::Config& config,
                                            const std::vector<LeakProbe>& extra,
                                            const LiveMachine& live,
                                            const std::vector<uint8_t>& service_sid) {
  // A copy, because the tunnel's interface from the reading is added to it; without that interface
  // no probe could be seen to leave by the tunnel.
  StartingNetwork network = live.network;
  if (auto tunnel = TunnelInterface(live.reading)) network.interfaces.push_back(std::move(*tunnel));
  platform::sim::IpStack stack;
  auto loaded = LoadStartingNetwork(stack, network);
  if (!loaded.ok()) return Errorf("the machine's network: %w", loaded.error());
  platform::sim::SimWfp wfp;
  // judge marks the tunnel's own probe as holding the service SID; this tells the engine which SID
  // that is.
  wfp.SetServiceSid(service_sid);
  if (Status made = loadFilters(wfp, live.reading.snapshot); !made.ok()) {
    return Errorf("the machine's filters: %w", made.error());
  }
  const probeMachine m{stack, wfp, live.reading.tunnel_luid, live.reading.program_app_id};
  return judge(config, probesOf(config, extra), m);
}

size_t LeakCount(const std::vector<LeakRow>& rows) {
  return static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const LeakRow& r) { return r.leak; }));
}

namespace {

// Whether the physical rows leave by more than one interface.
bool severalWaysOut(const std::vector<LeakRow>& rows) {
  const std::string* first = nullptr;
  for (const LeakRow& r : rows) {
    if (r.interface != "physical") continue;
    if (first != nullptr && r.via != *first) return true;
    first = &r.via;
  }
  return false;
}

}  // namespace

// Adds up the counts of all layers: 3 in one and 2 in another give 5.
uint32_t OtherFilterCount(const StartingNetwork& network) {
  uint32_t n = 0;
  for (const auto& [layer, count] : network.other_filters) n += count;
  return n;
}

// Renders the rows as a table with the leak count as its last line. The interface's own name is
// added only when the physical rows differ in it.
std::string LeakMatrixText(const std::vector<LeakRow>& rows, uint32_t not_judged) {
  auto padded = [](std::string text, size_t width) {
    // Leaves at least one space after a text that is too long: 45 characters in a column of 40
    // take 46, which shifts that row but keeps its columns apart.
    text.resize(std::max(width, text.size() + 1), ' ');
    return text;
  };
  const bool name_interfaces = severalWaysOut(rows);
  auto leavesBy = [&](const LeakRow& r) {
    return name_interfaces && r.interface == "physical" ? r.interface + " " + r.via : r.interface;
  };
  // "LEAVES BY" with one space is the minimum; a longer interface name widens the column for all
  // rows, so they stay aligned.
  size_t leaves_by_width = 10;
  for (const LeakRow& r : rows) leaves_by_width = std::max(leaves_by_width, leavesBy(r).size() + 1);
  std::string out = padded("PROBE", 40) + padded("PROTO", 7) + padded("REMOTE", 22) +
                    padded("PORT", 6) + padded("LEAVES BY", leaves_by_width) +
                    padded("VERDICT", 7) + "DECIDING FILTER\n";
  for (const LeakRow& r : rows) {
    const std::string port = r.probe.port ? std::to_string(*r.probe.port) : "-";
    out += padded(r.probe.description, 40) + padded(r.probe.protocol, 7) +
           padded(r.probe.remote, 22) + padded(port, 6) + padded(leavesBy(r), leaves_by_width) +
           padded(r.permitted ? "permit" : "block", 7) +
           (r.filter.empty() ? "(no filter)" : r.filter) + (r.leak ? "  LEAK" : "") + "\n";
  }
  if (not_judged > 0) {
    out += "not judged: " + std::to_string(not_judged) +
           " filters of other software on the machine, which could change these verdicts\n";
  }
  const size_t leaks = LeakCount(rows);
  out += leaks == 0 ? std::string("leaks: none\n") : "leaks: " + std::to_string(leaks) + "\n";
  return out;
}

// The same rows and the same total as the text form, for programs to read.
std::string LeakMatrixJson(const std::vector<LeakRow>& rows, uint32_t not_judged) {
  const bool name_interfaces = severalWaysOut(rows);
  // The ordered type keeps the keys as they are inserted, so the output follows the order written
  // here rather than the alphabet.
  nlohmann::ordered_json probes = nlohmann::ordered_json::array();
  for (const LeakRow& r : rows) {
    nlohmann::ordered_json probe = {
        {"probe", r.probe.description},
        {"protocol", r.probe.protocol},
        {"remote", r.probe.remote},
        {"port",
         r.probe.port ? nlohmann::ordered_json(*r.probe.port) : nlohmann::ordered_json(nullptr)},
        {"interface", r.interface},
    };
    // Decided once for the whole matrix, so either each probe has this key or none does; the text
    // form shows the name for physical rows only.
    if (name_interfaces) probe["via"] = r.via;
    probe["verdict"] = r.permitted ? "permit" : "block";
    probe["filter"] =
        r.filter.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.filter);
    probe["leak"] = r.leak;
    probes.push_back(std::move(probe));
  }
  nlohmann::ordered_json out = {{"probes", probes}};
  // Left out when 0, like the matching line of the text form, so a reader must treat a missing key
  // as none.
  if (not_judged > 0) out["not_judged"] = not_judged;
  out["leaks"] = LeakCount(rows);
  return out.dump(2) + "\n";
}

}  // namespace orvel::simulation
