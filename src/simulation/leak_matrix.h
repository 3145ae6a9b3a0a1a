// Which connections would go around the tunnel: the configuration brought
// up by the real start sequence on the simulated machine, then a set of
// connection attempts, each sent where the route table of the starting
// network and the tunnel sends it and judged by the committed filters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "conf/config.h"
#include "simulation/default_network.h"
#include "simulation/live_network.h"
#include "simulation/starting_network.h"

namespace orvel::simulation {

// A connection attempt to make.
struct LeakProbe {
  std::string description;
  std::string protocol;  // tcp, udp, icmp, icmpv6
  std::string remote;    // the address as text, without brackets
  std::optional<uint16_t> port;
};

// Parses "PROTO:ADDRESS:PORT" (PROTO tcp or udp; an IPv6 address with or
// without brackets); an error says what is wrong.
Result<LeakProbe> ParseProbe(std::string_view text);

struct LeakRow {
  LeakProbe probe;
  // tunnel, physical, loopback, or none (no route: nothing is sent).
  std::string interface;
  // The alias of the interface it leaves by (empty for loopback and none).
  std::string via;
  bool permitted = false;
  // The deciding filter's display name; empty when none decides and the
  // engine permits.
  std::string filter;
  // Permitted out of the physical interface although the configuration
  // means it for the tunnel (or, for DNS, for its own resolvers).
  bool leak = false;
};

// How many rows are leaks.
size_t LeakCount(const std::vector<LeakRow>& rows);

// Brings `config` up on a machine started with `network` and makes the
// fixed probes, then `extra`, in order. Probes the tunnel does not carry
// leave by the route that machine chooses, on whichever interface it is.
Result<std::vector<LeakRow>> LeakMatrix(const conf::Config& config,
                                        const std::vector<LeakProbe>& extra = {},
                                        const StartingNetwork& network = DefaultStartingNetwork());

// The same probes on the machine as it is, `live` read from it
// (live_network.h): each sent by the routes read, the tunnel's among them,
// and judged by our filters as the engine holds them, weights and all.
// `service_sid` is the SID the tunnel's service holds in its token. The
// filters of other software are only counted (live.network), not judged.
Result<std::vector<LeakRow>> LiveLeakMatrix(const conf::Config& config,
                                            const std::vector<LeakProbe>& extra,
                                            const LiveMachine& live,
                                            const std::vector<uint8_t>& service_sid);

// The rows as a table, with the last line "leaks: none" or "leaks: N".
// When traffic leaves by more than one physical interface, each physical
// row names its interface. `not_judged` counts the filters of other
// software on the machine, which the matrix leaves out; when there are any,
// a line before the last says so.
std::string LeakMatrixText(const std::vector<LeakRow>& rows, uint32_t not_judged = 0);
// {"probes": [...], "leaks": N}; with several physical interfaces each
// probe also has "via", and with filters of other software the object has
// "not_judged".
std::string LeakMatrixJson(const std::vector<LeakRow>& rows, uint32_t not_judged = 0);

// How many filters of other software `network` counts, in every layer.
uint32_t OtherFilterCount(const StartingNetwork& network);

}  // namespace orvel::simulation
