// The text form of a starting network: one line per fact, meant to be read
// and edited by people and sent with a support ticket.
//
//   # a comment (a line whose first non-blank is #); blank lines are skipped
//   other-filters LAYER COUNT      filters of other software in LAYER (its
//                                  name or {key}); before any interface
//   interface "ALIAS"              starts an interface; the lines below,
//                                  up to the next interface, are its own
//     type ethernet|wifi|N         IANA interface type (default ethernet)
//     luid 0xHEX                   (default: made from the type)
//     guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}  (default: from the LUID)
//     status up|down|N             operational status (default up)
//     mtu N                        (default 1500)
//     ipv4 [KEY VALUE]...          the IPv4 interface; without this line
//     ipv6 [KEY VALUE]...          the interface has none of that family.
//                                  Keys: metric N, automatic-metric yes|no,
//                                  mtu N, router-discovery N,
//                                  dad-transmits N,
//                                  managed-address-configuration yes|no,
//                                  other-stateful-configuration yes|no;
//                                  a key left out keeps the system's value
//     address ADDRESS/LENGTH
//     route PREFIX via ADDRESS metric N
//
// Indentation is for people; the alias may be written without quotes when
// it is the rest of the line. Writing then reading gives the same value.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "simulation/starting_network.h"

namespace orvel::simulation {

// An error reads "line N: " and what is wrong there.
Result<StartingNetwork> ReadStartingNetwork(std::string_view text);

// Every field, in the order above, with the defaults written out.
std::string WriteStartingNetwork(const StartingNetwork& network);

// ReadStartingNetwork of a file; an error starts with the path.
Result<StartingNetwork> ReadStartingNetworkFile(const std::string& path);

}  // namespace orvel::simulation
