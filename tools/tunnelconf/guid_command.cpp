#include "guid_command.h"

#include <iostream>

#include "commands.h"
#include "conf/storage.h"
#include "conf/tunnel_name.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::tools::tunnelconf {

int GuidCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: tunnelconf guid FILE\n";
    return kUsageStatus;
  }
  auto name = conf::NameFromPath(args[0]);
  if (!name) {
    err << name.error().Message() << "\n";
    return 1;
  }
  if (!conf::TunnelNameIsValid(*name)) {
    err << "Tunnel name is not valid\n";
    return 1;
  }
  // The service runs in fixed-GUID mode, where only the tunnel name counts,
  // so the file need not be read (nor decrypted, which only works on the
  // machine and account that encrypted it).
  conf::Config config;
  config.Name = *name;
  out << tunnel::GuidString(tunnel::deterministicGUID(config, true)) << "\n";
  return 0;
}

int GuidCommand(const std::vector<std::string>& args) {
  return GuidCommand(args, std::cout, std::cerr);
}

}  // namespace orvel::tools::tunnelconf
