/*
 * Compares the name table with literal texts for both values of the flag, then checks the setting
 * matchers and the published references. Fields flattens a table into a list, so one comparison
 * covers all the names and a failure prints both lists.
 */
#include "internal/platform/pc/config/build_names.h"

#include <gtest/gtest.h>

namespace orvel::config {
namespace {

// The order here must match the expected lists below, which are compared by position. A field
// added to BuildNames goes unchecked until it is added here and to both lists.
std::vector<std::string> Fields(const BuildNames& n) {
  return {n.AppName,
          n.ProcessUI,
          n.ProcessRoot,
          n.ProcessNotification,
          n.ProcessTransparentProxy,
          n.ProcessUninstall,
          n.ProcessWireguard,
          n.RootInstanceLockerName,
          n.SocketFileName,
          n.ScheduledTaskRootPath,
          n.ScheduledTaskStartupPath,
          n.RootWindowClassName,
          n.StatusWindowClassName,
          n.AppDataFileName};
}

// The expected names are written out in full instead of being composed from a base and a suffix,
// so a change in how BuildNamesForPrivate composes them shows up here.
TEST(BuildNamesTest, BothColumns) {
  const std::vector<std::string> ordinary = {"Orvel",
                                             "Orvel",
                                             "Orvel_root",
                                             "Orvel_notification",
                                             "Orvel_transparent_proxy",
                                             "Orvel_uninstall",
                                             "Orvel_wireguard",
                                             "Orvel_root_InstanceLocker_v2",
                                             "orvel_root.sock",
                                             "\\Orvel_ScheduledTaskRootPath",
                                             "\\Orvel_ScheduledTaskStartup",
                                             "W32Class_orvel_root",
                                             "W32Class_orvel_status",
                                             "fh97xm8zmf"};
  // The private mark follows "Orvel" in process names, ends the task paths and window classes,
  // comes before ".sock" in the socket name and leads the data file name.
  const std::vector<std::string> private_names = {"Orvel_Private",
                                                  "Orvel_Private",
                                                  "Orvel_Private_root",
                                                  "Orvel_Private_notification",
                                                  "Orvel_Private_transparent_proxy",
                                                  "Orvel_Private_uninstall",
                                                  "Orvel_Private_wireguard",
                                                  "Orvel_Private_root_InstanceLocker_v2",
                                                  "orvel_root_private.sock",
                                                  "\\Orvel_ScheduledTaskRootPath_Private",
                                                  "\\Orvel_ScheduledTaskStartup_Private",
                                                  "W32Class_orvel_root_Private",
                                                  "W32Class_orvel_status_Private",
                                                  "private_fh97xm8zmf"};
  EXPECT_EQ(Fields(BuildNamesForPrivate(false)), ordinary);
  EXPECT_EQ(Fields(BuildNamesForPrivate(true)), private_names);
}

TEST(BuildNamesTest, OnlyTheExactWordSelects) {
  EXPECT_TRUE(SelectsPrivateNames("true"));
  // Near misses in case, in surrounding blanks and in wording, as well as the empty text, must all
  // give the ordinary names: the setting is neither trimmed nor case-folded.
  for (const char* other : {"false", "True", "TRUE", " true", "true ", "1", "", "yes"}) {
    EXPECT_FALSE(SelectsPrivateNames(other)) << '"' << other << '"';
  }
  EXPECT_TRUE(IsDebugBuildMode("debug"));
  // For this setting a near miss means the checks stay on.
  for (const char* other : {"release", "Debug", "DEBUG", " debug", ""}) {
    EXPECT_FALSE(IsDebugBuildMode(other)) << '"' << other << '"';
  }
}

// This test program is built with the default settings.
TEST(BuildNamesTest, PublishedValuesOfThisBuild) {
  // The literals below hold only for these settings; with PrivateBuild set to "true", AppName
  // would be "Orvel_Private". Checking the settings first makes a differently configured build
  // fail with a clear cause.
  EXPECT_EQ(PrivateBuild, "false");
  EXPECT_EQ(BuildMode, "release");
  EXPECT_EQ(Fields(CurrentBuildNames()), Fields(BuildNamesForPrivate(false)));
  EXPECT_EQ(AppName, "Orvel");
  EXPECT_EQ(ProcessWireguard, "Orvel_wireguard");
  // Compares addresses, not texts: the published name must be the table's own field, where an
  // equal copy would fail.
  EXPECT_EQ(&AppName, &CurrentBuildNames().AppName);
  EXPECT_EQ(AppDataFileName, "fh97xm8zmf");
}

}  // namespace
}  // namespace orvel::config
