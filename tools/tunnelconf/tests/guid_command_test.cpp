/*
 * Checks the guid command in-process by handing it string streams in place of the console, so
 * status, output and error text can be compared separately. Each case goes through one helper that
 * gathers the three results.
 */
#include "guid_command.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvel::tools::tunnelconf {
namespace {

struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

CommandRun run(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = GuidCommand(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(GuidCommand, PrintsTheFixedModeGUIDOfTheFileName) {
  // The same GUID as the tunnel service computes for the tunnel "wg0".
  for (const char* path : {"wg0.conf", "/etc/wireguard/wg0.conf", "C:\\Tunnels\\wg0.conf.dpapi"}) {
    // Directory, slash style and the .conf or .conf.dpapi ending must not affect the GUID, since
    // all three paths reduce to "wg0".
    const CommandRun r = run({path});
    EXPECT_EQ(r.status, 0) << path << r.err;
    EXPECT_EQ(r.out, "{4500322E-8E40-886D-1FB1-51FDDDB7B881}\n") << path;
  }
}

TEST(GuidCommand, RefusesBadUsageAndBadNames) {
  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"a.conf", "b.conf"}).status, 2);
  // One argument is correct usage, so the bad name yields 1 rather than 2, with the reason on err
  // and nothing on out.
  const CommandRun bad = run({"not a tunnel!.conf"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err, "");
}

}  // namespace
}  // namespace orvel::tools::tunnelconf
