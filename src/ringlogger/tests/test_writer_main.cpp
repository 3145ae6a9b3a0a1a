// ringlog_test_writer FILE COUNT NAME: writes COUNT records
// "NAME record I" into the ring log FILE, then exits with 0; 1 on failure.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ringlogger/ringlogger.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ringlog_test_writer FILE COUNT NAME\n");
    return 1;
  }
  auto logger = orvel::ringlogger::NewRinglogger(argv[1], "TUN");
  if (!logger.ok()) {
    std::fprintf(stderr, "%s\n", logger.error().Message().c_str());
    return 1;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  const std::string name = argv[3];
  for (long i = 0; i < count; ++i) {
    const std::string message = name + " record " + std::to_string(i);
    if (!(*logger)->Write(message).status.ok()) return 1;
  }
  return 0;
}
