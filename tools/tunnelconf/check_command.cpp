#include <cstdio>

#include "commands.h"
#include "conf/storage.h"
#include "conf/writer.h"
#include "load.h"

namespace orvel::tools::tunnelconf {

// The output goes into tickets and chats, so the keys that must stay secret
// are printed only when asked for.
int CheckCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  bool show_secrets = false;
  for (const std::string& arg : args) {
    if (arg == "--show-secrets") {
      show_secrets = true;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: tunnelconf check FILE [--show-secrets]\n");
    return kUsageStatus;
  }
  std::optional<conf::Config> config = LoadAsService(files[0]);
  if (!config) return 1;
  std::printf("Tunnel name: %s\n", config->Name.c_str());
  std::printf("Service name: %s\n", conf::ServiceNameOfTunnel(config->Name).c_str());
  const std::string text =
      show_secrets ? conf::ToWgQuick(*config) : conf::ToWgQuickWithSecretsHidden(*config);
  std::printf("\n%s", text.c_str());
  return 0;
}

}  // namespace orvel::tools::tunnelconf
