// The operating-system version port: the version record and the Server Core
// installation levels from the registry.
#pragma once

#include <cstdint>
#include <optional>

namespace orvel::platform {

// Product types of the version record.
inline constexpr uint8_t kProductWorkstation = 1;
inline constexpr uint8_t kProductDomainController = 2;
inline constexpr uint8_t kProductServer = 3;

struct OsVersionInfo {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint8_t product_type = kProductWorkstation;
};

// The DWORD values of the Server Core levels key under HKEY_LOCAL_MACHINE
// ("...\CurrentVersion\Server\ServerLevels"); a value that could not be read
// is empty.
struct ServerLevels {
  std::optional<uint32_t> nano_server;       // "NanoServer"
  std::optional<uint32_t> server_core;       // "ServerCore"
  std::optional<uint32_t> server_gui_shell;  // "Server-Gui-Shell"
};

class OsVersionApi {
 public:
  virtual ~OsVersionApi() = default;

  // RtlGetVersion: the true version, not the one the manifest pretends.
  virtual OsVersionInfo GetVersion() = 0;

  // Opens the ServerLevels key for reading, reads the three values and
  // closes the key. Empty when the key cannot be opened.
  virtual std::optional<ServerLevels> ReadServerLevels() = 0;
};

// The operating system's version functions; lives for the whole process.
OsVersionApi& SystemOsVersionApi();

}  // namespace orvel::platform
