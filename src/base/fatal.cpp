#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvel {

void Fatal(std::string_view message, int exit_code) {
  std::string report = "fatal error: ";
  report += message;
  report += '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::_Exit(exit_code);
}

}  // namespace orvel
