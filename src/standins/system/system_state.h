// What the simulated system process holds for the whole Wine prefix: the
// IP stack, the filtering engine, the driver's adapters as their library
// reports them, and which client process made what, so that what Windows
// takes away with a process goes when that process ends.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/net/sim/ip_stack.h"
#include "platform/net/sim/wfp_engine.h"
#include "simulation/starting_network.h"
#include "standins/system/system_messages.h"

namespace orvel::standin {

struct ClientProcess {
  HANDLE process = nullptr;  // waited on for its end
  std::u16string directory;  // of its program
  std::set<uint64_t> sessions;
  std::set<uint64_t> adapters;
  std::set<uintptr_t> registrations;
  std::string driver_report;  // the driver part of the system report
  std::map<Library, LibraryCounters> counters;
};

struct Registration {
  std::string kind;
  uint16_t family = 0;
  uint32_t pid = 0;
};

// What the tampering control lines changed, so that they can be undone
// (tampering.h).
struct Tampering {
  std::vector<platform::RouteRow> deleted_routes;
  // The foreign provider's dynamic session: closing it takes its objects.
  std::optional<uint64_t> foreign_session;
  // The adapter's IPv4 DNS servers before they were changed.
  std::optional<std::vector<std::string>> dns_servers_before;
};

// Everything lives until the process ends.
struct SystemState {
  std::mutex mutex;
  platform::sim::IpStack stack;
  platform::sim::SimWfp engine;
  simulation::LoadedNetwork network;
  std::map<uint32_t, ClientProcess> clients;        // by pid, while alive
  std::map<uint64_t, uint32_t> session_owners;      // engine handle -> pid
  std::map<std::string, uint64_t> object_sessions;  // provider/sublayer key -> session
  std::map<uint64_t, uint32_t> adapter_owners;      // LUID -> pid
  // GUIDs of adapters that are gone, whose DNS settings the system keeps.
  std::map<std::string, platform::InterfaceGuid> gone_adapters;
  std::set<std::string> system_rows;
  std::map<uintptr_t, Registration> registrations;
  std::map<Library, std::vector<std::string>> calls;
  std::vector<std::string> applied;
  Tampering tampering;
  std::vector<std::string> program_faults;
  std::vector<std::string> cleanups;
  // The last counters of each client that has ended, by pid.
  std::map<uint32_t, std::map<Library, LibraryCounters>> ended;
};

// Remembers every route and address now on the machine's own interfaces as
// the system's own.
void MarkSystemRows(SystemState& s);

// Rewrites the state files (system_process.cpp describes them): the
// library's and the driver's, or all of them; `s.mutex` held.
void PublishState(SystemState& s, std::optional<Library> only = std::nullopt);

}  // namespace orvel::standin
