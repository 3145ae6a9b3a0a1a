// The report read back through the simulated ports' query calls, as
// `tunnelconf report` reads a machine, against the report written from the
// simulated machine's own state: one run per example configuration, with
// the service up, after its process was killed, and after a clean stop.
#include <gtest/gtest.h>

#include <string>

#include "conf/storage.h"
#include "platform/net/sim/ip_stack.h"
#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"
#include "platform/process/sim/process_table.h"
#include "platform/service/sim/service_manager.h"
#include "platform/system/sim/registry.h"
#include "simulation/simulated_report.h"
#include "simulation/tests/source_file.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::simulation {
namespace {

constexpr char kTunnel[] = "Orvel_Tunnel";

class LiveReportTest : public testing::TestWithParam<const char*> {};

TEST_P(LiveReportTest, ReadThroughTheQueryCallsIsTheReportOfTheMachinesState) {
  const std::string text = SourceFileText(GetParam());
  ASSERT_FALSE(text.empty()) << GetParam();
  auto reports = ReportOnSimulatedMachine(kTunnel, text);
  ASSERT_TRUE(reports.ok()) << reports.error().Message();

  // Up: the interface, its rows and DNS, our provider, sublayer, filters
  // and the service's session.
  EXPECT_EQ(reports->running.live.exit_status, 0);
  EXPECT_NE(reports->running.from_state.find("interface Orvel_Tunnel: GUID {"), std::string::npos);
  EXPECT_NE(reports->running.from_state.find("\nfilter \""), std::string::npos);
  EXPECT_EQ(reports->running.live.text, reports->running.from_state);

  // Killed: the process's dynamic session took the filters along, the
  // driver the adapter; the DNS settings stay under the adapter's GUID.
  EXPECT_EQ(reports->killed.live.exit_status, 1);
  const std::string& kept = reports->killed.from_state;
  ASSERT_EQ(kept.rfind("DNS kept under {", 0), 0u) << kept;
  const std::string guid = kept.substr(kept.find('{'), 38);
  EXPECT_EQ(reports->killed.live.text,
            "left behind: DNS settings kept under " + guid + "\n" + kept);

  EXPECT_EQ(reports->stopped.from_state, "");
  EXPECT_EQ(reports->stopped.live.text, "nothing of tunnel Orvel_Tunnel on this system\n");
  EXPECT_EQ(reports->stopped.live.exit_status, 0);
}

// The examples, and the configurations the Wine service runs bring up.
INSTANTIATE_TEST_SUITE_P(
    Examples, LiveReportTest,
    testing::Values("examples/demo.conf",
                    "src/internal/platform/pc/process/wireguard/tests/full_dns.conf",
                    "src/internal/platform/pc/process/wireguard/tests/split_two_peers.conf",
                    "src/internal/platform/pc/process/wireguard/tests/ipv6_only.conf",
                    "src/internal/platform/pc/process/wireguard/tests/table_off.conf",
                    "src/internal/platform/pc/process/wireguard/tests/mtu_port.conf"),
    [](const testing::TestParamInfo<const char*>& info) {
      std::string name = info.param;
      name = name.substr(name.rfind('/') + 1);
      name = name.substr(0, name.find('.'));
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

// A machine of a few parts, for what the tunnel itself never makes: other
// software's filtering objects, a system without GetInterfaceDnsSettings.
struct smallMachine {
  platform::sim::IpStack stack;
  platform::sim::SimWfp wfp;
  platform::sim::MemoryRegistry registry;
  platform::sim::ServiceManager services;
  platform::sim::ProcessTable processes;

  static constexpr uint32_t kServicePid = 4242;
  static constexpr char16_t kProgram[] = u"C:\\Program Files\\Orvel\\Orvel_wireguard.exe";

  void addService(uint32_t state, uint32_t pid) {
    const std::string name = conf::ServiceNameOfTunnel(kTunnel);
    services.AddService(name, "WireGuard Tunnel: Orvel_Tunnel", 3,
                        "\"C:\\Program Files\\Orvel\\Orvel_wireguard.exe\" /tunnelservice x");
    services.SetServiceProcess(name, state, pid);
    if (pid != 0) processes.Started(pid);
  }

  // A provider of the given name with a sublayer of our sublayer's name
  // and one permit filter for `program`, added by process `pid`.
  platform::WfpGuid addObjects(uint32_t pid, uint32_t n, const std::u16string& provider_name,
                               const std::u16string& program) {
    wfp.SetProcessId(pid);
    platform::WfpSession session;
    session.displayData.name = u"WireGuard";
    session.flags = platform::kFwpmSessionFlagDynamic;
    const auto engine = *wfp.EngineOpen(std::nullopt, platform::kRpcCAuthnWinnt, session);
    const platform::WfpGuid provider{n, 1, 1, {}}, sublayer{n, 2, 2, {}};
    EXPECT_TRUE(wfp.ProviderAdd(engine, {provider, {provider_name, u""}, 0, {}, {}}).ok());
    EXPECT_TRUE(
        wfp.SubLayerAdd(engine, {sublayer, {u"WireGuard filters", u""}, 0, provider, {}, 7}).ok());
    platform::WfpFilter permit;
    permit.displayData.name = u"Permit " + program;
    permit.providerKey = provider;
    permit.layerKey = platform::kLayerAleAuthConnectV4;
    permit.subLayerKey = sublayer;
    permit.weight = platform::WfpValue::Uint8(15);
    permit.filterConditions = {
        {platform::kConditionAleAppId, platform::WfpMatchType::kEqual,
         platform::WfpValue::ByteBlob(platform::sim::SimWfp::AppIdOf(program))}};
    permit.action.type = platform::kFwpActionPermit;
    EXPECT_TRUE(wfp.FilterAdd(engine, permit).ok());
    return provider;
  }

  Result<LiveReading> read() {
    wfp.SetProcessId(9999);
    return ReadLiveSystem({stack, wfp, registry, services, processes}, kTunnel);
  }
};

// Other software uses our provider's and sublayer's names (WireGuard for
// Windows among it): ours is the one whose sublayer permits this tunnel's
// own program, and only the service's own session counts.
TEST(LiveReport, OursIsTheProviderWhoseSublayerPermitsTheTunnelsProgram) {
  smallMachine m;
  m.addService(platform::kServiceRunning, smallMachine::kServicePid);
  (void)m.addObjects(77, 1, u"WireGuard", u"C:\\Program Files\\WireGuard\\wireguard.exe");
  const platform::WfpGuid ours =
      m.addObjects(smallMachine::kServicePid, 2, u"WireGuard", smallMachine::kProgram);
  (void)m.addObjects(78, 3, u"Another provider", smallMachine::kProgram);
  auto reading = m.read();
  ASSERT_TRUE(reading.ok()) << reading.error().Message();
  EXPECT_TRUE(reading->running);
  const SystemSnapshot& s = reading->snapshot;
  ASSERT_EQ(s.providers.size(), 1u);
  EXPECT_EQ(s.providers[0].providerKey, ours);
  ASSERT_EQ(s.sublayers.size(), 1u);
  EXPECT_EQ(s.sublayers[0].providerKey, ours);
  ASSERT_EQ(s.filters.size(), 1u);
  EXPECT_EQ(s.filters[0].providerKey, ours);
  // The service's session; not the other programs', not the reader's own.
  EXPECT_EQ(s.sessions.size(), 1u);
  EXPECT_EQ(s.installation_app_id, u"\\device\\harddiskvolume1\\program files\\orvel");
}

// Where the system lacks GetInterfaceDnsSettings, the settings are the
// values the program writes under the interface's keys: read while the
// interface is there, and as what is kept once it is gone.
TEST(LiveReport, WithoutTheCallDnsComesFromTheInterfaceKeys) {
  smallMachine m;
  m.stack.RemoveSetInterfaceDnsSettings();
  conf::Config named;
  named.Name = kTunnel;
  platform::InterfaceGuid guid;
  guid.bytes = tunnel::deterministicGUID(named, true).bytes;
  const uint64_t luid = m.stack.AddInterface(kTunnel, 1420, platform::kIfOperStatusUp, 0, guid);
  ASSERT_TRUE(m.stack.AddIpInterface(luid, platform::kAfInet).ok());
  platform::AdapterGuid as_adapter;
  as_adapter.bytes = guid.bytes;
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" +
                          tunnel::GuidString(as_adapter);
  m.registry.SetString(platform::RegistryRoot::kLocalMachine, key, "NameServer",
                       "10.64.0.1,10.64.0.3");
  m.registry.SetString(platform::RegistryRoot::kLocalMachine, key, "SearchList", "corp.example");
  m.addService(platform::kServiceStopped, 0);

  auto reading = m.read();
  ASSERT_TRUE(reading.ok()) << reading.error().Message();
  ASSERT_EQ(reading->snapshot.interfaces.size(), 1u);
  const SnapshotInterface& iface = reading->snapshot.interfaces[0];
  ASSERT_TRUE(iface.v4.dns.has_value());
  EXPECT_EQ(*iface.v4.dns, (SnapshotDns{{"10.64.0.1", "10.64.0.3"}, {"corp.example"}}));
  // No Tcpip6 key: no settings.
  EXPECT_FALSE(iface.v6.dns.has_value());
  EXPECT_EQ(
      LiveReportText(*reading, kTunnel).text.rfind("left behind: interface Orvel_Tunnel\n", 0), 0u);

  m.stack.RemoveInterface(luid);
  reading = m.read();
  ASSERT_TRUE(reading.ok()) << reading.error().Message();
  EXPECT_EQ(LiveReportText(*reading, kTunnel).text,
            "left behind: DNS settings kept under " + tunnel::GuidString(as_adapter) +
                "\nDNS kept under " + tunnel::GuidString(as_adapter) +
                ": v4 DNS servers: 10.64.0.1 10.64.0.3; search: corp.example\n");
}

}  // namespace
}  // namespace orvel::simulation
