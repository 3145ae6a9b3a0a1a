// An operating system of the test's choosing: its version record and its
// Server Core levels.
#pragma once

#include <mutex>

#include "platform/system/os_version.h"

namespace orvel::platform::sim {

class OsVersionApi final : public platform::OsVersionApi {
 public:
  // Starts as a Windows 10 workstation, build 19045, without the levels key.
  OsVersionApi() = default;

  void SetVersion(OsVersionInfo info);
  void SetServerLevels(std::optional<ServerLevels> levels);
  int ServerLevelReads() const;

  OsVersionInfo GetVersion() override;
  std::optional<ServerLevels> ReadServerLevels() override;

 private:
  mutable std::mutex mutex_;
  OsVersionInfo version_{10, 0, 19045, kProductWorkstation};
  std::optional<ServerLevels> levels_;
  int server_level_reads_ = 0;
};

}  // namespace orvel::platform::sim
