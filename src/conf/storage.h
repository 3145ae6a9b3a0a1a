// Where configurations and the tunnel's data live: tunnel names from file
// paths, loading (and decrypting) a configuration file, the data directory
// and its ring-log file, administrator switches, and service names.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "conf/config.h"
#include "platform/files/config_directory.h"
#include "platform/files/config_file.h"
#include "platform/security/dpapi.h"
#include "platform/system/registry.h"

namespace orvel::conf {

inline constexpr std::string_view kConfigFileSuffix = ".conf.dpapi";
inline constexpr std::string_view kConfigFileUnencryptedSuffix = ".conf";

// The tunnel name of a configuration file path: its file name without
// ".conf.dpapi" or ".conf".
Result<std::string> NameFromPath(std::string_view path);

// Reads, decrypts when the path ends in ".conf.dpapi", and parses a
// configuration file.
Result<Config> LoadFromPath(std::string_view path);
Result<Config> LoadFromPath(std::string_view path, platform::ConfigFileReader& files,
                            platform::Dpapi& dpapi);

// "WireGuardTunnel$" followed by the tunnel name.
std::string ServiceNameOfTunnel(std::string_view tunnel_name);

// The data directory, answered from a cache once known. Without a preset,
// it is "Data" under "WireGuard" in Program Files, created (when `create`)
// so that only Local System and Administrators can reach it.
class RootDirectoryCache {
 public:
  explicit RootDirectoryCache(platform::ConfigDirectory& system) : system_(system) {}

  Result<std::string> RootDirectory(bool create);
  void Preset(std::string_view directory) { cache_ = std::string(directory); }
  // RootDirectory joined with "log.bin".
  Result<std::string> LogFile(bool create);

 private:
  Result<std::string> createDataDirectory(const std::string& root);

  platform::ConfigDirectory& system_;
  // Written once before the service starts (preset) or by its one creating
  // call during start-up; read afterwards.
  std::string cache_;
};

// The process's data directory (one cache over the system's calls).
Result<std::string> RootDirectory(bool create);
void PresetRootDirectory(std::string_view directory);
Result<std::string> LogFile(bool create);

// Administrator switches under HKEY_LOCAL_MACHINE "Software\WireGuard": true
// only for a non-zero REG_DWORD or REG_QWORD value. The key is opened once.
class AdminKey {
 public:
  explicit AdminKey(platform::Registry& registry) : registry_(registry) {}
  bool AdminBool(std::string_view name);

 private:
  platform::Registry& registry_;
  std::once_flag opened_;
  std::unique_ptr<platform::RegistryKey> key_;
};

bool AdminBool(std::string_view name);

// Joins two path elements with the separator the first one uses.
std::string joinPath(std::string_view base, std::string_view element);

}  // namespace orvel::conf
