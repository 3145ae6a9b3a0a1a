// The suite's build names: every name under which the client's processes,
// files, scheduled tasks, window classes and locks appear, derived from one
// build setting so all parts of the suite agree on them.
//
// The table and its fourteen published values are computed once during
// static initialisation, before main, and are only read afterwards; any
// task may read them without locking. Code that runs during static
// initialisation itself must call BuildNamesForPrivate instead.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/pc/config/build_settings.h"

namespace orvel::config {

struct BuildNames {
  std::string AppName;
  std::string ProcessUI;
  std::string ProcessRoot;
  std::string ProcessNotification;
  std::string ProcessTransparentProxy;
  std::string ProcessUninstall;
  std::string ProcessWireguard;
  std::string RootInstanceLockerName;
  std::string SocketFileName;
  std::string ScheduledTaskRootPath;
  std::string ScheduledTaskStartupPath;
  std::string RootWindowClassName;
  std::string StatusWindowClassName;
  std::string AppDataFileName;
};

// The names of the private build (true) or the ordinary one (false).
BuildNames BuildNamesForPrivate(bool is_private);

// Whether a PrivateBuild setting selects the private names: only the exact
// text "true" does.
constexpr bool SelectsPrivateNames(std::string_view private_build) {
  return private_build == "true";
}

// Whether a BuildMode setting turns off the installation-directory and
// digest checks: only the exact text "debug" does.
constexpr bool IsDebugBuildMode(std::string_view build_mode) { return build_mode == "debug"; }

// The program-wide table for this build.
const BuildNames& CurrentBuildNames();

// Each field of the table, published on its own.
extern const std::string& AppName;
extern const std::string& ProcessUI;
extern const std::string& ProcessRoot;
extern const std::string& ProcessNotification;
extern const std::string& ProcessTransparentProxy;
extern const std::string& ProcessUninstall;
extern const std::string& ProcessWireguard;
extern const std::string& RootInstanceLockerName;
extern const std::string& SocketFileName;
extern const std::string& ScheduledTaskRootPath;
extern const std::string& ScheduledTaskStartupPath;
extern const std::string& RootWindowClassName;
extern const std::string& StatusWindowClassName;
extern const std::string& AppDataFileName;

}  // namespace orvel::config
