/*
 * Prints the three command forms (service run, report, chaos) to standard error and returns 2, so
 * main can leave with `return Usage();` on a bad command line.
 */
#include <cstdio>

#include "options.h"

namespace orvel::tunnel_sim {

int Usage() {
  std::fprintf(stderr,
               "usage: tunnel-sim [--at-boot] [--no-ipv6] [--no-interfaces] [--allow-scripts]\n"
               "                  [--fail CALL[#N]] [--list-calls] [--for SECONDS | --stop] "
               "[--network FILE] CONFIG\n"
               "       tunnel-sim CONFIG --report FILE [--changes FILE] [--network FILE]\n"
               "       tunnel-sim CONFIG --chaos SEED [--events N] [--fail CALL[#N]]\n");
  return 2;
}

}  // namespace orvel::tunnel_sim
