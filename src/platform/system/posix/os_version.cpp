// Linux equivalent of the version record: the kernel release numbers from
// uname, as a workstation. There is no Server Core registry key.
#include <sys/utsname.h>

#include <cstdio>

#include "platform/system/os_version.h"

namespace orvel::platform {
namespace {

class PosixOsVersionApi final : public OsVersionApi {
 public:
  OsVersionInfo GetVersion() override {
    OsVersionInfo info;
    utsname name{};
    if (uname(&name) == 0) {
      unsigned major = 0, minor = 0, build = 0;
      std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
      info.major = major;
      info.minor = minor;
      info.build = build;
    }
    return info;
  }

  std::optional<ServerLevels> ReadServerLevels() override { return std::nullopt; }
};

}  // namespace

OsVersionApi& SystemOsVersionApi() {
  static PosixOsVersionApi api;
  return api;
}

}  // namespace orvel::platform
