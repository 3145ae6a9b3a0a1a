// The tunnel firewall. While it is on, the tunnel service's own traffic
// always passes; when the tunnel takes all traffic, everything that does not
// use the tunnel adapter is blocked except loopback, DHCP, neighbour
// discovery and DNS to the configured servers.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "conf/ip.h"
#include "platform/net/wfp.h"
#include "tunnel/firewall/rules.h"

namespace orvel::firewall {

// Turns the firewall on: one dynamic session and, in one transaction, the
// provider, the sublayer and the rule groups. `doNotRestrict` true means the
// tunnel must not restrict other traffic: only the service's own permits are
// added. `dnsServers` may be empty. Fails with "The firewall has already
// been enabled" while it is on; any other failure leaves it off.
Status EnableFirewall(uint64_t luid, bool doNotRestrict,
                      const std::vector<conf::IPAddress>& dnsServers);

// The rule body of one enable, in its fixed order: the base objects, the
// service's permits and, unless `doNotRestrict`, DNS confinement (when there
// are servers), loopback, the tunnel adapter, DHCP, neighbour discovery and
// the final block. The caller runs it inside a transaction.
Status addFirewallRules(platform::Wfp& wfp, platform::WfpEngineHandle session, uint64_t luid,
                        bool doNotRestrict, const std::vector<dnsServerAddress>& dnsServers);

// Turns the firewall off: closing the session removes everything it added.
// Does nothing while it is off.
void DisableFirewall();

// Whether a session is open.
bool FirewallEnabled();

// The filtering engine the firewall uses; the system's unless a host program
// or test points it elsewhere. Change it only while the firewall is off.
void SetFilteringEngine(platform::Wfp& wfp);

}  // namespace orvel::firewall
