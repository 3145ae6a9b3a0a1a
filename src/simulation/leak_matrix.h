// Which connections would go around the tunnel: the configuration brought
// up by the real start sequence on the simulated machine, then a set of
// connection attempts, each sent where the route table sends it and judged
// by the committed filters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "conf/config.h"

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
  std::string interface;  // tunnel, physical, loopback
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

// Brings `config` up and makes the fixed probes, then `extra`, in order.
Result<std::vector<LeakRow>> LeakMatrix(const conf::Config& config,
                                        const std::vector<LeakProbe>& extra = {});

// The rows as a table, with the last line "leaks: none" or "leaks: N".
std::string LeakMatrixText(const std::vector<LeakRow>& rows);
// {"probes": [...], "leaks": N}
std::string LeakMatrixJson(const std::vector<LeakRow>& rows);

}  // namespace orvel::simulation
