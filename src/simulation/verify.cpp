/*
 * Turns the comparison of two snapshots, the live machine's and a simulated one's, into report
 * text and an exit status; failing to build the simulated side is an error, not a difference.
 */
#include "simulation/verify.h"

#include <algorithm>

#include "base/format.h"
#include "simulation/simulated_report.h"
#include "simulation/snapshot_comparison.h"
#include "simulation/system_report.h"

namespace orvel::simulation {

Result<VerifyOutcome> Verify(const LiveMachine& live, const std::string& tunnel,
                             const std::string& config_text,
                             const std::vector<uint8_t>& service_sid) {
  // Checked first, so a stopped tunnel costs no simulated run and is not reported as a list of
  // missing parts.
  if (!live.reading.running) {
    return VerifyOutcome{"verify: tunnel " + tunnel + " is not running\n", 2};
  }
  auto expected = ReadWhileUp(tunnel, config_text, live.network, {}, service_sid);
  if (!expected.ok()) {
    return Errorf("bringing the configuration up on the machine's network: %w", expected.error());
  }
  const SystemSnapshot& want = expected->reading.snapshot;
  const std::vector<std::string> lines = CompareSnapshots(live.reading.snapshot, want);
  if (lines.empty()) {
    // Counts the lines of the expected side's reports; the number serves the message alone.
    const std::string report = NetworkReport(want) + FirewallReport(want);
    const auto compared = std::count(report.begin(), report.end(), '\n');
    return VerifyOutcome{
        Sprintf("verify: the system matches the configuration (%d lines compared)\n", compared), 0};
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return VerifyOutcome{text, 1};
}

}  // namespace orvel::simulation
