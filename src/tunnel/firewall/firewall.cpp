#include "tunnel/firewall/firewall.h"

#include <optional>
#include <utility>

#include "tunnel/firewall/firewall_error.h"
#include "tunnel/firewall/session.h"

namespace orvel::firewall {
namespace {

// The process-wide session; present exactly while the firewall is on. The
// start-up task sets it and the watcher's teardown clears it, never at the
// same time, so it needs no lock.
std::optional<platform::WfpEngineHandle> wfpSession;
// The engine the session belongs to, so it is closed where it was opened.
platform::Wfp* sessionEngine = nullptr;
platform::Wfp* engine = nullptr;

platform::Wfp& currentEngine() { return engine != nullptr ? *engine : platform::SystemWfp(); }

}  // namespace

Status addFirewallRules(platform::Wfp& wfp, platform::WfpEngineHandle session, uint64_t luid,
                        bool doNotRestrict, const std::vector<dnsServerAddress>& dnsServers) {
  auto objects = registerBaseObjects(wfp, session);
  if (!objects.ok()) return wrapErr(std::move(objects).error());
  ORVEL_RETURN_IF_ERROR(
      permitWireGuardService(wfp, session, *objects, kWeightServiceAndAllowedDns));
  if (doNotRestrict) return Ok();
  if (!dnsServers.empty()) {
    ORVEL_RETURN_IF_ERROR(blockDNS(dnsServers, wfp, session, *objects, kWeightServiceAndAllowedDns,
                                   kWeightBlockOtherDns));
  }
  ORVEL_RETURN_IF_ERROR(permitLoopback(wfp, session, *objects, kWeightLoopback));
  ORVEL_RETURN_IF_ERROR(
      permitTunInterface(wfp, session, *objects, kWeightTunnelAndLinkHousekeeping, luid));
  ORVEL_RETURN_IF_ERROR(permitDHCPIPv4(wfp, session, *objects, kWeightTunnelAndLinkHousekeeping));
  ORVEL_RETURN_IF_ERROR(permitDHCPIPv6(wfp, session, *objects, kWeightTunnelAndLinkHousekeeping));
  ORVEL_RETURN_IF_ERROR(permitNdp(wfp, session, *objects, kWeightTunnelAndLinkHousekeeping));
  return blockAll(wfp, session, *objects, kWeightBlockAll);
}

void SetFilteringEngine(platform::Wfp& wfp) { engine = &wfp; }

bool FirewallEnabled() { return wfpSession.has_value(); }

Status EnableFirewall(uint64_t luid, bool doNotRestrict,
                      const std::vector<conf::IPAddress>& dnsServers) {
  if (wfpSession) return Error("The firewall has already been enabled");
  platform::Wfp& wfp = currentEngine();

  auto session = createWfpSession(wfp);
  if (!session.ok()) return wrapErr(std::move(session).error());

  Status committed = runTransaction(wfp, *session, [&]() -> Status {
    return addFirewallRules(wfp, *session, luid, doNotRestrict, dnsServerAddresses(dnsServers));
  });
  if (!committed.ok()) {
    // Closing the dynamic session also takes anything the aborted
    // transaction might have left.
    (void)wfp.EngineClose(*session);
    return wrapErr(std::move(committed).error());
  }
  wfpSession = *session;
  sessionEngine = &wfp;
  return Ok();
}

void DisableFirewall() {
  if (!wfpSession) return;
  (void)sessionEngine->EngineClose(*wfpSession);
  wfpSession.reset();
  sessionEngine = nullptr;
}

}  // namespace orvel::firewall
