// What a machine holds of one tunnel, read back through the system's own
// query calls, and the text `tunnelconf report` prints of it. Nothing here
// reads what the tunnel wrote for us (its logs, its state): only what
// Windows answers. It opens the filtering engine without a dynamic session
// and changes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/net/ip_helper.h"
#include "platform/net/wfp.h"
#include "platform/process/process_query.h"
#include "platform/service/service_control.h"
#include "platform/system/registry.h"
#include "simulation/system_snapshot.h"

namespace orvel::simulation {

// The ports the reading goes through.
struct LiveSystem {
  platform::IpHelper& ip_helper;
  platform::Wfp& wfp;
  platform::Registry& registry;
  platform::ServiceControl& services;
  platform::ProcessQuery& processes;
};

struct LiveReading {
  // Whether a process runs the tunnel's service.
  bool running = false;
  SystemSnapshot snapshot;
  // The filters that are not ours, counted by layer (its name, or its key
  // in braces), as a starting network counts them.
  std::map<std::string, uint32_t> other_filters;
  // The tunnel's interface (0: none), and the engine's application
  // identifier of the service's program (empty: unknown).
  uint64_t tunnel_luid = 0;
  std::vector<uint8_t> program_app_id;
};

// The tunnel `tunnel`'s service, its interface (by the tunnel's name, its
// alias) with its rows and DNS settings, the DNS settings Windows keeps
// under the adapter's GUID once the interface is gone, and the filtering
// objects of our provider with the sessions of the service's process.
Result<LiveReading> ReadLiveSystem(const LiveSystem& system, const std::string& tunnel);

struct LiveReport {
  std::string text;
  int exit_status = 0;
};

// Running: the network and filtering parts of the report, status 0. Not
// running: "nothing of tunnel NAME on this system" and status 0, or a line
// "left behind: " naming the parts that are still there, those parts, and
// status 1.
LiveReport LiveReportText(const LiveReading& reading, const std::string& tunnel);

}  // namespace orvel::simulation
