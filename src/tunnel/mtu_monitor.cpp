#include "tunnel/mtu_monitor.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "tunnel/winipcfg/operations.h"

namespace orvel::tunnel {
namespace {

// What the tunnel's own headers take from the default interface's MTU.
constexpr int64_t kTunnelOverhead = 80;

struct Monitor {
  platform::IpHelper* ip;
  std::shared_ptr<InterfaceRowLocks> row_locks;
  uint16_t family;
  uint64_t tunnel_luid;
  int64_t minimum_mtu;
  // Evaluations share the state below; they run one at a time.
  std::mutex mutex;
  uint64_t default_luid = 0;
  uint32_t last_mtu = 0;

  Status evaluate() {
    std::lock_guard lock(mutex);
    auto found = findDefaultLUID(*ip, family, tunnel_luid);
    if (!found.ok()) return std::move(found).error();
    default_luid = *found;
    uint32_t candidate = 0;
    if (default_luid != 0) {
      auto row = ip->GetIfEntry2(default_luid);
      if (!row.ok()) return std::move(row).error();
      candidate = row->mtu;
    }
    // Without a default interface, or with one of the same MTU, the tunnel
    // keeps the MTU it has.
    if (candidate == 0 || candidate == last_mtu) return Ok();
    {
      std::lock_guard row_lock(row_locks->For(tunnel_luid, family));
      auto tunnel = winipcfg::GetIpInterface(*ip, tunnel_luid, family);
      if (!tunnel.ok()) return std::move(tunnel).error();
      tunnel->nl_mtu = static_cast<uint32_t>(
          std::max(static_cast<int64_t>(candidate) - kTunnelOverhead, minimum_mtu));
      ORVEL_RETURN_IF_ERROR(ip->SetIpInterfaceEntry(*tunnel));
    }
    // Only a written MTU counts as applied; a failed write is tried again
    // at the next notification.
    last_mtu = candidate;
    return Ok();
  }
};

int64_t minimumMtu(uint16_t family) {
  if (family == platform::kAfInet) return 576;
  if (family == platform::kAfInet6) return 1280;
  return 0;
}

}  // namespace

Result<uint64_t> findDefaultLUID(platform::IpHelper& ip, uint16_t family, uint64_t tunnel_luid) {
  auto table = ip.GetIpForwardTable2(family);
  if (!table.ok()) return std::move(table).error();
  uint64_t lowest = std::numeric_limits<uint64_t>::max();
  uint64_t found = 0;
  for (const platform::RouteRow& row : *table) {
    if (row.destination.prefix_length != 0 || row.interface_luid == tunnel_luid) continue;
    auto iface = ip.GetIfEntry2(row.interface_luid);
    if (!iface.ok() || iface->oper_status != platform::kIfOperStatusUp) continue;
    auto ip_iface = winipcfg::GetIpInterface(ip, row.interface_luid, family);
    if (!ip_iface.ok()) continue;
    const uint64_t cost = static_cast<uint64_t>(row.metric) + ip_iface->metric;
    if (cost < lowest) {
      lowest = cost;
      found = row.interface_luid;
    }
  }
  return found;
}

Result<std::vector<std::unique_ptr<winipcfg::ChangeCallback>>> monitorMTU(
    const NetworkEnvironment& env, uint16_t family, uint64_t luid) {
  auto monitor = std::make_shared<Monitor>();
  monitor->ip = env.ip_helper;
  monitor->row_locks = env.row_locks;
  monitor->family = family;
  monitor->tunnel_luid = luid;
  monitor->minimum_mtu = minimumMtu(family);
  ORVEL_RETURN_IF_ERROR(monitor->evaluate());

  std::vector<std::unique_ptr<winipcfg::ChangeCallback>> callbacks;
  // Later evaluations run on notification tasks; their failures are
  // dropped, and the next notification tries again.
  auto routes = env.notifications->RegisterRouteChangeCallback(
      [monitor, begins = env.task_begins](uint32_t, const std::optional<platform::RouteRow>& row) {
        if (begins) begins("MTU monitor");
        if (row && row->destination.prefix_length == 0) (void)monitor->evaluate();
      });
  if (!routes.ok()) return std::move(routes).error();
  callbacks.push_back(std::move(*routes));
  auto interfaces = env.notifications->RegisterInterfaceChangeCallback(
      [monitor, begins = env.task_begins](uint32_t type,
                                          const std::optional<platform::IpInterfaceRow>&) {
        if (begins) begins("MTU monitor");
        if (type == platform::kNotificationParameterChange) (void)monitor->evaluate();
      });
  if (!interfaces.ok()) {
    (void)callbacks[0]->Unregister();
    return std::move(interfaces).error();
  }
  callbacks.push_back(std::move(*interfaces));
  return callbacks;
}

}  // namespace orvel::tunnel
