/*
 * Builds the banner text in nested steps: the user agent embeds the OS name, which in turn appends
 * the core marker. The name and the core check each call GetVersion on the API they are given. The
 * overloads without arguments pass in the system's.
 */
#include "version/os_info.h"

#include "base/format.h"

namespace orvel::version {
namespace {

// An absent value and any number but 1 both count as not set.
bool isSet(const std::optional<uint32_t>& value) { return value.has_value() && *value == 1; }

}  // namespace

std::string UserAgent(platform::OsVersionApi& os) {
  return Sprintf("WireGuard/%s (%s; %s)", kNumber, OsName(os), kArch);
}

std::string UserAgent() { return UserAgent(platform::SystemOsVersionApi()); }

std::string OsName(platform::OsVersionApi& os) {
  const platform::OsVersionInfo info = os.GetVersion();
  std::string suffix;
  if (info.product_type == platform::kProductDomainController) {
    suffix = " Controller";
  } else if (info.product_type == platform::kProductServer) {
    suffix = " Server";
  }
  if (OsIsCore(os)) suffix += " Core";
  return Sprintf("Windows%s %d.%d.%d", suffix, info.major, info.minor, info.build);
}

std::string OsName() { return OsName(platform::SystemOsVersionApi()); }

bool OsIsCore(platform::OsVersionApi& os) {
  const platform::OsVersionInfo info = os.GetVersion();
  // The ServerLevels key exists from Windows 8 / Server 2012 (6.2) on.
  if (info.major < 6 || (info.major == 6 && info.minor < 2)) return false;
  const auto levels = os.ReadServerLevels();
  if (!levels) return false;
  // The shell value overrides the other two: server_core 1 with server_gui_shell 1 is not core.
  return (isSet(levels->nano_server) || isSet(levels->server_core)) &&
         !isSet(levels->server_gui_shell);
}

bool OsIsCore() { return OsIsCore(platform::SystemOsVersionApi()); }

}  // namespace orvel::version
