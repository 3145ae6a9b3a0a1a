// "tunnelconf acl SDDL": the verdict the start-up check of the installation
// directory gives an entry with this security descriptor (as `(Get-Acl
// PATH).Sddl` prints it, owner included), for a service running as
// LocalSystem. The descriptor is handed to the check itself through a
// simulated file system holding one entry, so the verdict and its message
// are the check's own.
#include <cstdio>

#include "commands.h"
#include "internal/platform/pc/dll_security/install_dir.h"
#include "platform/files/sim/file_tree.h"
#include "platform/process/sim/dll_load_policy.h"
#include "platform/process/sim/process_environment.h"

namespace orvel::tools::tunnelconf {
namespace {

// The name the check's messages give the entry.
constexpr const char* kEntry = "descriptor";
constexpr const char* kLocalSystem = "S-1-5-18";

}  // namespace

int AclCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tunnelconf acl SDDL\n");
    return kUsageStatus;
  }
  platform::sim::SimFileTree tree;
  tree.account_sid = kLocalSystem;
  tree.AddFile(kEntry, "", args[0]);
  platform::sim::SimProcessEnvironment environment;
  platform::sim::SimDllLoadPolicy policy;
  dll_security::InstallDir check(dll_security::Ports{&environment, &tree, &tree}, policy,
                                 "release");
  std::printf("account: %s (LocalSystem)\n", kLocalSystem);
  Result<std::unique_ptr<platform::EntryHandle>> handle = tree.OpenEntry(kEntry, false);
  Status verdict =
      handle.ok() ? check.verifyPathSecurity(kEntry, nullptr, **handle) : handle.error();
  if (!verdict.ok()) {
    std::printf("acl: fails: %s\n", verdict.error().Message().c_str());
    return 1;
  }
  std::printf("acl: passes\n");
  return 0;
}

}  // namespace orvel::tools::tunnelconf
