// The report read back through the simulated ports' query calls, as
// `tunnelconf report` reads a machine, against the report written from the
// simulated machine's own state: one run per example configuration, with
// the service up, after its process was killed, and after a clean stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "simulation/simulated_report.h"

namespace orvel::simulation {
namespace {

constexpr char kTunnel[] = "Orvel_Tunnel";

std::string fileText(const std::string& relative) {
  const char* root = std::getenv("ORVEL_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class LiveReportTest : public testing::TestWithParam<const char*> {};

TEST_P(LiveReportTest, ReadThroughTheQueryCallsIsTheReportOfTheMachinesState) {
  const std::string text = fileText(GetParam());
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

}  // namespace
}  // namespace orvel::simulation
