/*
 * Hands back the version record and server levels that were last set, under one mutex, so a test
 * may change them while another thread reads. Reads of the levels are counted, including those
 * that find none.
 */
#include "platform/system/sim/os_version.h"

namespace orvel::platform::sim {

void OsVersionApi::SetVersion(OsVersionInfo info) {
  std::lock_guard lock(mutex_);
  version_ = info;
}

void OsVersionApi::SetServerLevels(std::optional<ServerLevels> levels) {
  std::lock_guard lock(mutex_);
  levels_ = levels;
}

int OsVersionApi::ServerLevelReads() const {
  std::lock_guard lock(mutex_);
  return server_level_reads_;
}

OsVersionInfo OsVersionApi::GetVersion() {
  std::lock_guard lock(mutex_);
  return version_;
}

std::optional<ServerLevels> OsVersionApi::ReadServerLevels() {
  std::lock_guard lock(mutex_);
  ++server_level_reads_;
  return levels_;
}

}  // namespace orvel::platform::sim
