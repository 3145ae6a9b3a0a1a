// The sub-commands of tunnelconf. Each lives in a file of its own and
// returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace orvel::tools::tunnelconf {

// tunnelconf check FILE [--show-secrets]
int CheckCommand(const std::vector<std::string>& args);
// tunnelconf image FILE [--resolve]
int ImageCommand(const std::vector<std::string>& args);
// tunnelconf guid FILE
int GuidCommand(const std::vector<std::string>& args);
// tunnelconf firewall FILE [--network NETWORK]
int FirewallCommand(const std::vector<std::string>& args);
// tunnelconf network FILE [--json] [--network NETWORK]
int NetworkCommand(const std::vector<std::string>& args);
// tunnelconf leaks FILE [--json] [--probe PROTO:ADDRESS:PORT ...] [--network NETWORK]
int LeaksCommand(const std::vector<std::string>& args);

// The tunnel `report` and `snapshot` read without --tunnel.
inline constexpr char kDefaultTunnel[] = "Orvel_Tunnel";

// tunnelconf report [--tunnel NAME]
int ReportCommand(const std::vector<std::string>& args);
// tunnelconf snapshot [FILE] [--tunnel NAME]
int SnapshotCommand(const std::vector<std::string>& args);
// tunnelconf verify CONFIG
int VerifyCommand(const std::vector<std::string>& args);

// tunnelconf acl SDDL
int AclCommand(const std::vector<std::string>& args);

// Exit status of a command line that does not fit a sub-command.
inline constexpr int kUsageStatus = 2;

}  // namespace orvel::tools::tunnelconf
