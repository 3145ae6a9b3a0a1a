// The service handler of one tunnel: brings the tunnel up step by step,
// reports its progress, runs it until a stop request or a failure of the
// network side, and takes it down again in a fixed order.
#pragma once

#include <string>

#include "services/plumbing.h"
#include "tunnel/service_system.h"

namespace orvel::tunnel {

class tunnelService final : public services::ServiceHandler {
 public:
  tunnelService(std::string path, ServiceSystem& system) : Path(std::move(path)), system_(system) {}

  services::ExitCode Execute(const std::vector<std::string>& args,
                             Queue<services::ChangeRequest>& requests,
                             Queue<platform::ServiceStatus>& changes) override;

  // The full path of the tunnel configuration file.
  const std::string Path;

 private:
  ServiceSystem& system_;
};

// Turns the firewall on for `config`: it restricts other traffic only when
// the tunnel takes all of it through its single peer (see
// firewall::DecideFirewallMode), and confines DNS to the configured servers
// then.
Status enableFirewall(const conf::Config& config, uint64_t luid);

}  // namespace orvel::tunnel
