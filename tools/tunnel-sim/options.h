// The command line of tunnel-sim, and the modes it selects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "simulation/default_network.h"
#include "simulation/starting_network.h"

namespace orvel::tunnel_sim {

struct Options {
  bool at_boot = false, no_ipv6 = false, no_interfaces = false, allow_scripts = false;
  bool list_calls = false, stop_at_once = false;
  int for_seconds = -1;
  std::optional<uint64_t> chaos_seed;
  int chaos_events = 10000;
  std::string fail;
  std::string config;
  std::string report, changes;
  // --network FILE: the machine's starting network, read.
  bool network_given = false;
  simulation::StartingNetwork network = simulation::DefaultStartingNetwork();
};

// Prints the usage to standard error; returns the exit status 2.
int Usage();

// --chaos SEED: the churn run of one configuration, with the invariants
// checked after every event.
int ChaosMode(const Options& o, const std::string& text, const std::string& base);

// --list-calls: the calls a clean run makes, each name once.
int ListCallsMode(const Options& o, const std::string& path, const std::string& text);

// The service run: what the tunnel put on the system (or the system report
// with --report), then the stop and its last line.
int TunnelMode(const Options& o, const std::string& path, const std::string& text,
               const std::string& base);

}  // namespace orvel::tunnel_sim
