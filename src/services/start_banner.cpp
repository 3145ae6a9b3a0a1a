/*
 * Builds the start line from the boot answer and the user agent, and prints it through the process
 * logger.
 */
#include "services/start_banner.h"

#include "base/logger.h"
#include "services/boot_detection.h"
#include "version/os_info.h"

namespace orvel::services {

std::string StartingBanner(bool started_at_boot, const std::string& user_agent) {
  // The optional part brings its own leading blank, so without it one blank remains.
  return Sprintf("Starting%s %s", started_at_boot ? " at boot" : "", user_agent);
}

void PrintStarting() { PrintStarting(StartedAtBoot(), platform::SystemOsVersionApi()); }

void PrintStarting(bool started_at_boot, platform::OsVersionApi& os) {
  ProcessLogger::Get().Print(StartingBanner(started_at_boot, version::UserAgent(os)));
}

}  // namespace orvel::services
