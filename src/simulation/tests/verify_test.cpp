// The live machine read as a starting network, and `verify` on it: a
// snapshot must carry every fact of the network a machine was started with
// (and nothing Windows makes itself twice), and verify must name each
// difference planted behind the tunnel's back by part and field.
#include <gtest/gtest.h>

#include <string>

#include "platform/net/wfp_keys.h"
#include "simulation/simulated_report.h"
#include "simulation/starting_network_text.h"
#include "simulation/tests/source_file.h"
#include "simulation/verify.h"

namespace orvel::simulation {
namespace {

// The tunnel has to go by one name throughout: it is brought up under it, looked up by it as an
// alias, and named in the text Verify returns.
constexpr char kTunnel[] = "Orvel_Tunnel";

StartingNetwork networkFile(const std::string& name) {
  auto network = ReadStartingNetworkFile(std::string(ORVEL_NETWORKS_DIR) + "/" + name);
  EXPECT_TRUE(network.ok()) << network.error().Message();
  return network.ok() ? *network : StartingNetwork{};
}

// Each setting the file gives is the snapshot's too.
void expectGiven(const std::optional<IpInterfaceSettings>& given,
                 const std::optional<IpInterfaceSettings>& read) {
  // Whether a family is there at all must agree in both directions, unlike the single settings
  // below. A failure leaves this helper only, and the caller goes on to its next checks.
  ASSERT_EQ(given.has_value(), read.has_value());
  if (!given) return;
  // A setting the file leaves out is passed over, as the machine may then hold a value of its own.
  auto same = [](const auto& g, const auto& r) {
    if (g) {
      EXPECT_EQ(g, r);
    }
  };
  same(given->metric, read->metric);
  same(given->automatic_metric, read->automatic_metric);
  same(given->mtu, read->mtu);
  same(given->router_discovery, read->router_discovery);
  same(given->dad_transmits, read->dad_transmits);
  same(given->managed_address_configuration, read->managed_address_configuration);
  same(given->other_stateful_configuration, read->other_stateful_configuration);
}

// Goes round twice: file to machine to snapshot, then snapshot to text to a second machine. The
// first pass compares field by field because the file may leave things out; the later ones compare
// whole values and whole texts.
TEST(SnapshotTest, HoldsTheStartingNetworkAndItsTextLoadsBackEqual) {
  const StartingNetwork given = networkFile("two-uplinks.network");
  auto machine = ReadWhileUp(kTunnel, SourceFileText("examples/demo.conf"), given);
  ASSERT_TRUE(machine.ok()) << machine.error().Message();
  const StartingNetwork& snapshot = machine->network;

  // Every interface but the tunnel's, each with what the file gives it and
  // no row beside those: the ones Windows makes itself stay out.
  ASSERT_EQ(snapshot.interfaces.size(), given.interfaces.size());
  for (size_t n = 0; n < given.interfaces.size(); ++n) {
    const NetworkInterface& g = given.interfaces[n];
    const NetworkInterface& s = snapshot.interfaces[n];
    SCOPED_TRACE(g.alias);
    EXPECT_EQ(s.alias, g.alias);
    EXPECT_EQ(s.type, g.type);
    EXPECT_EQ(s.oper_status, g.oper_status);
    EXPECT_EQ(s.mtu, g.mtu);
    // The file need not give a LUID or GUID, so there may be nothing to compare with; the snapshot
    // must still hold both, or a reload could not restore the identity.
    EXPECT_TRUE(s.luid.has_value());
    EXPECT_TRUE(s.guid.has_value());
    expectGiven(g.ipv4, s.ipv4);
    expectGiven(g.ipv6, s.ipv6);
    EXPECT_EQ(s.addresses, g.addresses);
    EXPECT_EQ(s.routes, g.routes);
  }

  const std::string text = WriteStartingNetwork(snapshot);
  auto read = ReadStartingNetwork(text);
  ASSERT_TRUE(read.ok()) << read.error().Message();
  EXPECT_EQ(*read, snapshot) << text;

  // Loaded again, the machine is the same machine.
  auto again = ReadWhileUp(kTunnel, SourceFileText("examples/demo.conf"), *read);
  ASSERT_TRUE(again.ok()) << again.error().Message();
  EXPECT_EQ(WriteStartingNetwork(again->network), text);
}

// Looked up by alias on the running machine. When that fails, the test is marked failed and 0 is
// returned in place of a LUID.
uint64_t tunnelLuid(SimulatedWindows& win) {
  auto luid = win.stack.ConvertInterfaceAliasToLuid(kTunnel);
  EXPECT_TRUE(luid.ok());
  return luid.ok() ? *luid : 0;
}

// A permit filter of other software in the tunnel's sublayer, above its
// blocking filters.
void addForeignPermit(SimulatedWindows& win) {
  // Needs the tunnel up: its filters supply the sublayer below, and front() on an empty vector
  // would be undefined.
  const std::vector<platform::WfpFilter> ours = win.wfp.Filters();
  ASSERT_FALSE(ours.empty());
  // Another process's session.
  win.wfp.SetProcessId(999);
  platform::WfpSession session;
  session.displayData.name = u"Other software";
  auto engine = win.wfp.EngineOpen(std::nullopt, platform::kRpcCAuthnWinnt, session);
  ASSERT_TRUE(engine.ok());
  platform::WfpFilter f;
  f.displayData.name = u"Permit everything";
  f.layerKey = platform::kLayerAleAuthConnectV4;
  f.subLayerKey = ours.front().subLayerKey;
  f.weight.type = platform::WfpDataType::kUint8;
  // A weight given as uint8 picks one of the ranges 0 to 15 in the Windows Filtering Platform, so
  // 15 is the highest.
  f.weight.number = 15;
  f.action.type = platform::kFwpActionPermit;
  ASSERT_TRUE(win.wfp.FilterAdd(*engine, f).ok());
}

struct plantedCase {
  const char* name;
  std::function<void(SimulatedWindows&)> change;
  // The whole text Verify must return, final newline included, so a change that caused a second
  // difference would fail its case.
  std::string lines;
};

TEST(VerifyTest, AMatchingMachineAndEachDifferenceNamed) {
  const std::string config = SourceFileText("examples/demo.conf");
  const plantedCase cases[] = {
      {"route metric",
       [](SimulatedWindows& win) {
         for (platform::RouteRow row : win.stack.Routes(tunnelLuid(win), platform::kAfInet)) {
           // Leaves the default route the tunnel's side put there. It is removed with its old
           // metric and added again with 5, where the configuration gives 0.
           if (row.destination.prefix_length != 0 || platform::MadeBySystem(row)) continue;
           ASSERT_TRUE(win.stack.RemoveRoute(row).ok());
           row.metric = 5;
           ASSERT_TRUE(win.stack.AddRoute(row).ok());
         }
       },
       "route 0.0.0.0/0: metric 5 on the system, 0 expected\n"},
      {"route deleted",
       [](SimulatedWindows& win) {
         for (const platform::RouteRow& row :
              win.stack.Routes(tunnelLuid(win), platform::kAfInet6)) {
           if (row.destination.prefix_length == 0 && !platform::MadeBySystem(row)) {
             ASSERT_TRUE(win.stack.RemoveRoute(row).ok());
           }
         }
       },
       "route ::/0: missing\n"},
      {"interface metric",
       [](SimulatedWindows& win) {
         win.stack.SetInterfaceMetric(tunnelLuid(win), platform::kAfInet, 7);
       },
       "v4 interface: metric 7 on the system, 0 expected\n"},
      {"DNS server",
       [](SimulatedWindows& win) {
         // The DNS settings are keyed by GUID while the other changes here go by LUID, hence the
         // conversion.
         auto guid = win.stack.ConvertInterfaceLuidToGuid(tunnelLuid(win));
         ASSERT_TRUE(guid.ok());
         platform::DnsInterfaceSettings settings;
         settings.version = 1;
         settings.flags = platform::kDnsSettingNameServer | platform::kDnsSettingSearchList;
         settings.name_server = "1.1.1.1";
         ASSERT_TRUE(win.stack.SetInterfaceDnsSettings(*guid, settings).ok());
       },
       "DNS v4: 1.1.1.1 on the system, 10.64.0.1 expected\n"},
      {"foreign permit filter", &addForeignPermit,
       "filter \"Permit everything\": on the system, not expected\n"},
  };
  const StartingNetwork network = networkFile("two-uplinks.network");

  // The unchanged machine comes first: it shows that a difference found later is due to the
  // planted change and not to the setup.
  auto matching = ReadWhileUp(kTunnel, config, network);
  ASSERT_TRUE(matching.ok()) << matching.error().Message();
  auto verdict = Verify(*matching, kTunnel, config);
  ASSERT_TRUE(verdict.ok()) << verdict.error().Message();
  EXPECT_EQ(verdict->exit_status, 0);
  // The number of lines between the two fixed parts is left unchecked, so that a longer report
  // does not break the test.
  EXPECT_TRUE(verdict->text.starts_with("verify: the system matches the configuration (") &&
              verdict->text.ends_with(" lines compared)\n"))
      << verdict->text;

  for (const plantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The change runs on the live machine before it is read. Each case brings up a machine of its
    // own, so the changes do not add up.
    auto changed = ReadWhileUp(kTunnel, config, network, c.change);
    ASSERT_TRUE(changed.ok()) << changed.error().Message();
    auto found = Verify(*changed, kTunnel, config);
    ASSERT_TRUE(found.ok()) << found.error().Message();
    EXPECT_EQ(found->text, c.lines);
    EXPECT_EQ(found->exit_status, 1);
  }

  // A copy of the matching machine with just the flag cleared: status 2 in place of 0 shows that
  // the flag is looked at before any comparison.
  LiveMachine stopped = *matching;
  stopped.reading.running = false;
  auto not_running = Verify(stopped, kTunnel, config);
  ASSERT_TRUE(not_running.ok());
  EXPECT_EQ(not_running->text, "verify: tunnel Orvel_Tunnel is not running\n");
  EXPECT_EQ(not_running->exit_status, 2);
}

}  // namespace
}  // namespace orvel::simulation
