// A TCP/IP stack in memory, behind the IP Helper port: interfaces with LUID,
// GUID, alias, operational status and MTU; an IP-interface row per family;
// the route table; unicast addresses; DNS settings per interface GUID and
// family. It checks its input as Windows does (a route destination with host
// bits set, an address bound elsewhere, a row of an interface that does not
// exist fail with the codes Windows gives) and sends change notifications on
// a thread of its own when rows change. Like Windows it makes rows of its own
// (see MadeBySystem): an IP interface brings its multicast and broadcast
// routes, and for IPv6 its link-local address; every address brings its host
// route, its subnet route and, for IPv4, its broadcast route, which go again
// with the address. Removing an IP interface takes that family's routes and
// addresses with it; DNS settings live on in the interface's registry key
// after the interface is gone. Tests add physical interfaces, default routes
// and stale addresses, and fail any call through a CallFaults.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/ip_helper.h"
#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

// IfOperStatusDown.
inline constexpr uint32_t kIfOperStatusDown = 2;

class IpStack final : public IpHelper {
 public:
  struct DnsSettings {
    std::vector<std::string> servers;
    std::vector<std::string> search;
  };

  IpStack();
  ~IpStack() override;
  IpStack(const IpStack&) = delete;
  IpStack& operator=(const IpStack&) = delete;

  // Test controls.

  // A new interface (no IP interface yet); its LUID. `luid` 0 picks one.
  uint64_t AddInterface(std::string alias, uint32_t mtu, uint32_t oper_status, uint64_t luid = 0,
                        std::optional<InterfaceGuid> guid = std::nullopt);
  // Removes the interface with its IP interfaces, routes and addresses. Its
  // DNS settings stay, kept under its GUID as Windows keeps them in the
  // interface's registry key.
  void RemoveInterface(uint64_t luid);
  // Windows adds the interface's IP interface of `family` (an addition is
  // notified), with the routes and addresses the system makes for it. The
  // row starts with the system's defaults.
  Status AddIpInterface(uint64_t luid, uint16_t family);
  // Windows removes the IP interface of `family`, and with it every route
  // and address of that family on the interface (each deletion notified).
  void RemoveIpInterface(uint64_t luid, uint16_t family);
  // Interface MTU and status; each change is a parameter change of the
  // interface's IP interfaces.
  void SetInterfaceMtu(uint64_t luid, uint32_t mtu);
  void SetOperStatus(uint64_t luid, uint32_t oper_status);
  // Changes the IP interface's own metric as automatic metric would.
  void SetInterfaceMetric(uint64_t luid, uint16_t family, uint32_t metric);
  // A connected physical interface with both IP interfaces, the given
  // interface metric and a default route of each family with `route_metric`.
  uint64_t AddPhysicalInterface(std::string alias, uint32_t mtu, uint32_t interface_metric,
                                uint32_t route_metric);
  // Adds or removes a route or adds an address as the system or another
  // program would (notified like any; not recorded as the program's call).
  Status AddRoute(RouteRow row);
  Status RemoveRoute(const RouteRow& row);
  Status AddAddress(uint64_t luid, const SocketAddress& address, uint8_t prefix_length);

  // Older systems lack SetInterfaceDnsSettings.
  void RemoveSetInterfaceDnsSettings();

  // With faults, each call of the port is recorded there under its Windows
  // name and can be failed (set before the first call).
  CallFaults* faults = nullptr;

  // Inspection.
  std::vector<RouteRow> Routes(uint64_t luid, uint16_t family) const;
  // Every route of `family`, in table order.
  std::vector<RouteRow> RouteTable(uint16_t family) const;
  std::optional<InterfaceGuid> GuidOf(uint64_t luid) const;
  std::vector<UnicastAddressRow> Addresses(uint64_t luid, uint16_t family) const;
  std::optional<IpInterfaceRow> IpInterface(uint64_t luid, uint16_t family) const;
  std::optional<InterfaceRow> Interface(uint64_t luid) const;
  // DNS settings of the interface's GUID, also once the interface is gone.
  std::optional<DnsSettings> Dns(uint64_t luid, uint16_t family) const;
  std::optional<DnsSettings> Dns(const InterfaceGuid& guid, uint16_t family) const;
  // The route Windows sends a packet for `destination` by: among the routes
  // whose prefix contains it, on interfaces that are up and have an IP
  // interface of its family, the longest prefix, then the lowest sum of
  // route metric and interface metric (the first in table order on a tie).
  std::optional<RouteRow> BestRoute(const SocketAddress& destination) const;
  // Notification registrations currently held.
  size_t Registrations() const;
  // Notifications delivered to a registration so far.
  uint64_t Delivered() const;
  // Whether the calling thread is running a callback of `handle` now.
  bool InsideCallback(NotificationHandle handle) const;
  // Blocks until every notification sent so far has been delivered, or
  // `bound` of real time has passed (then false).
  bool WaitForNotifications(std::chrono::nanoseconds bound = std::chrono::seconds(30));

  // The IP Helper port.
  Result<std::vector<RouteRow>> GetIpForwardTable2(uint16_t family) override;
  RouteRow InitializeIpForwardEntry() override;
  Status CreateIpForwardEntry2(const RouteRow& row) override;
  Status DeleteIpForwardEntry2(const RouteRow& row) override;
  Result<std::vector<UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t family) override;
  UnicastAddressRow InitializeUnicastIpAddressEntry() override;
  Status CreateUnicastIpAddressEntry(const UnicastAddressRow& row) override;
  Status DeleteUnicastIpAddressEntry(const UnicastAddressRow& row) override;
  IpInterfaceRow InitializeIpInterfaceEntry() override;
  Result<IpInterfaceRow> GetIpInterfaceEntry(const IpInterfaceRow& key) override;
  Status SetIpInterfaceEntry(const IpInterfaceRow& row) override;
  Result<InterfaceRow> GetIfEntry2(uint64_t luid) override;
  Result<std::vector<InterfaceRow>> GetIfTable2() override;
  Result<uint64_t> ConvertInterfaceAliasToLuid(const std::string& alias) override;
  Result<std::vector<AdapterAddresses>> GetAdaptersAddresses(uint16_t family,
                                                             uint32_t flags) override;
  Result<InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t luid) override;
  Status SetInterfaceDnsSettings(const InterfaceGuid& guid,
                                 const DnsInterfaceSettings& settings) override;
  Result<DnsInterfaceSettings> GetInterfaceDnsSettings(const InterfaceGuid& guid,
                                                       uint64_t flags) override;
  Result<NotificationHandle> NotifyIpInterfaceChange(uint16_t family,
                                                     IpInterfaceChangeCallback callback) override;
  Result<NotificationHandle> NotifyRouteChange2(uint16_t family,
                                                RouteChangeCallback callback) override;
  Status CancelMibChangeNotify2(NotificationHandle handle) override;

 private:
  struct Iface {
    InterfaceRow row;
    InterfaceGuid guid;
    std::map<uint16_t, IpInterfaceRow> ip;  // by family
  };
  struct Registration {
    uint16_t family;
    IpInterfaceChangeCallback on_interface;
    RouteChangeCallback on_route;
  };
  struct Event {
    NotificationHandle target;
    uint32_t type;
    std::optional<IpInterfaceRow> interface_row;
    std::optional<RouteRow> route_row;
  };

  // Records the call; its planned failure, if any.
  std::optional<Error> enter(IpHelperCall call);
  // Each needs mutex_.
  Iface* find(uint64_t luid);
  const Iface* find(uint64_t luid) const;
  Iface* findByGuid(const InterfaceGuid& guid);
  IpInterfaceRow defaultIpInterface(const Iface& iface, uint16_t family) const;
  void notifyInterface(const IpInterfaceRow& row, uint32_t type);
  void notifyRoute(const RouteRow& row, uint32_t type);
  Status createRoute(const RouteRow& row);
  Status createAddress(const UnicastAddressRow& row);
  // The rows the system makes with an IP interface, and with an address.
  void addSystemRows(const Iface& iface, uint16_t family);
  void addAddressRoutes(const UnicastAddressRow& address);
  void eraseRoute(std::list<RouteRow>::iterator it);
  void eraseAddress(std::list<UnicastAddressRow>::iterator it);
  // Removes the interface's routes and addresses of `family` (kAfUnspec:
  // all of them).
  void dropRows(uint64_t luid, uint16_t family);

  void deliverLoop();

  mutable std::mutex mutex_;
  std::map<uint64_t, Iface> interfaces_;
  // In table order, with an index by what makes a row unique (interface,
  // destination and next hop; the address), so large tables stay cheap.
  std::list<RouteRow> routes_;
  std::map<std::string, std::list<RouteRow>::iterator> route_index_;
  std::list<UnicastAddressRow> addresses_;
  std::map<std::string, std::list<UnicastAddressRow>::iterator> address_index_;
  // How many addresses need each route the system made for addresses (by
  // route key), so a shared subnet route goes with the last of them.
  std::map<std::string, int> address_route_users_;
  // Interface settings in the registry, by GUID and family; the GUIDs of
  // interfaces, also of removed ones, by LUID.
  std::map<std::array<uint8_t, 16>, std::map<uint16_t, DnsSettings>> dns_;
  std::map<uint64_t, InterfaceGuid> guids_;
  bool has_dns_settings_function_ = true;
  uint32_t next_index_ = 10;

  std::map<NotificationHandle, Registration> registrations_;
  NotificationHandle next_handle_ = 0x100;
  std::deque<Event> events_;
  NotificationHandle delivering_ = 0;
  uint64_t delivered_ = 0;
  std::thread::id delivery_thread_id_;
  std::condition_variable events_changed_;
  bool stopping_ = false;
  std::thread delivery_thread_;
};

// SOCKADDR_INET values and IP_ADDRESS_PREFIX from bytes, for tests and tools.
SocketAddress Ipv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
SocketAddress Ipv6Address(const std::array<uint8_t, 16>& bytes);

}  // namespace orvel::platform::sim
