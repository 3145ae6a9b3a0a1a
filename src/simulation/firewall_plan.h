// The firewall a configuration would get, in words: whether it restricts
// traffic and why, and every filter it would add, in order. It is computed
// on the simulated machine's engine, so it needs no privileges and changes
// nothing.
#pragma once

#include <string>

#include "base/result.h"
#include "conf/config.h"
#include "platform/net/wfp.h"
#include "tunnel/firewall/mode.h"

namespace orvel::simulation {

// One filter: its name, then layer, weight, action and flags, then one line
// per condition.
std::string DescribeFilter(const platform::WfpFilter& filter);

// The whole plan for `config`; `luid` stands for the tunnel adapter's LUID.
Result<std::string> DescribeFirewallPlan(const conf::Config& config, uint64_t luid);

}  // namespace orvel::simulation
