#include "ringlog_tool.h"

#include "base/format.h"
#include "follow.h"
#include "ringlogger/read_only.h"

namespace orvel::ringlog_tool {
namespace {

void Print(ringlogger::ByteSink& sink, const std::string& text) { (void)sink.Write(text); }

}  // namespace

int RunRinglog(const std::vector<std::string>& args, const ToolEnv& env) {
  if (args.size() != 2 || (args[0] != "dump" && args[0] != "follow")) {
    Print(*env.err, "usage: ringlog dump FILE\n       ringlog follow FILE\n");
    return 2;
  }
  const std::string& path = args[1];
  auto logger = ringlogger::OpenRingloggerReadOnly(path, env.logger);
  if (!logger.ok()) {
    Print(*env.err, Sprintf("ringlog: %s: %s\n", path, logger.error().Message()));
    return 1;
  }
  const bool following = args[0] == "follow";
  ringlogger::FollowStart start;
  const ringlogger::WriteResult dumped =
      following ? (*logger)->WriteTo(*env.out, start) : (*logger)->WriteTo(*env.out);
  if (!dumped.status.ok()) {
    Print(*env.err, Sprintf("ringlog: %s\n", dumped.status.error().Message()));
    return 1;
  }
  if (following) Follow(*(*logger)->mapped(), start, env);
  return 0;
}

}  // namespace orvel::ringlog_tool
