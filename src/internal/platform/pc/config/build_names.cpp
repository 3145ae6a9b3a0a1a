/*
 * Derives every name from a single flag and publishes each one as a namespace-level reference.
 * BuildNamesForPrivate depends on nothing but its argument, so both variants can be computed in
 * any build. CurrentBuildNames calls it once with this build's setting and keeps the table, and
 * the references at the end bind to that table's fields, so all readers share the same strings.
 */
#include "internal/platform/pc/config/build_names.h"

namespace orvel::config {

// The private mark falls in different places: names made from base carry it inside, as in
// "Orvel_Private_root", while those made from suffix carry it at the end, as in
// "W32Class_orvel_root_Private".
BuildNames BuildNamesForPrivate(bool is_private) {
  const std::string base = is_private ? "Orvel_Private" : "Orvel";
  // Task paths and window classes take a suffix in the private build; the
  // socket and data file have texts of their own.
  const std::string suffix = is_private ? "_Private" : "";
  BuildNames names;
  names.AppName = base;
  names.ProcessUI = base;
  names.ProcessRoot = base + "_root";
  names.ProcessNotification = base + "_notification";
  names.ProcessTransparentProxy = base + "_transparent_proxy";
  names.ProcessUninstall = base + "_uninstall";
  names.ProcessWireguard = base + "_wireguard";
  // Built on the finished ProcessRoot, so that field must be set first.
  names.RootInstanceLockerName = names.ProcessRoot + "_InstanceLocker_v2";
  names.SocketFileName = is_private ? "orvel_root_private.sock" : "orvel_root.sock";
  // Task Scheduler paths start at the root folder, hence the leading backslash.
  names.ScheduledTaskRootPath = "\\Orvel_ScheduledTaskRootPath" + suffix;
  names.ScheduledTaskStartupPath = "\\Orvel_ScheduledTaskStartup" + suffix;
  names.RootWindowClassName = "W32Class_orvel_root" + suffix;
  names.StatusWindowClassName = "W32Class_orvel_status" + suffix;
  names.AppDataFileName = is_private ? "private_fh97xm8zmf" : "fh97xm8zmf";
  return names;
}

const BuildNames& CurrentBuildNames() {
  // Built on first use, which static initialisation below makes happen
  // before main, whatever order the program's files are initialised in.
  static const BuildNames names = BuildNamesForPrivate(SelectsPrivateNames(PrivateBuild));
  return names;
}

// These are references, not copies: initialising the first one builds the table and the others
// find it ready. A new field needs a line here and an extern declaration in the header.
const std::string& AppName = CurrentBuildNames().AppName;
const std::string& ProcessUI = CurrentBuildNames().ProcessUI;
const std::string& ProcessRoot = CurrentBuildNames().ProcessRoot;
const std::string& ProcessNotification = CurrentBuildNames().ProcessNotification;
const std::string& ProcessTransparentProxy = CurrentBuildNames().ProcessTransparentProxy;
const std::string& ProcessUninstall = CurrentBuildNames().ProcessUninstall;
const std::string& ProcessWireguard = CurrentBuildNames().ProcessWireguard;
const std::string& RootInstanceLockerName = CurrentBuildNames().RootInstanceLockerName;
const std::string& SocketFileName = CurrentBuildNames().SocketFileName;
const std::string& ScheduledTaskRootPath = CurrentBuildNames().ScheduledTaskRootPath;
const std::string& ScheduledTaskStartupPath = CurrentBuildNames().ScheduledTaskStartupPath;
const std::string& RootWindowClassName = CurrentBuildNames().RootWindowClassName;
const std::string& StatusWindowClassName = CurrentBuildNames().StatusWindowClassName;
const std::string& AppDataFileName = CurrentBuildNames().AppDataFileName;

}  // namespace orvel::config
