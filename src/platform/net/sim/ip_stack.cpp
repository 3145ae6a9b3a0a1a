/*
 * Simulates in memory the Windows state behind the IP Helper port: interfaces, their IPv4 and IPv6
 * rows, routes, addresses and DNS settings. An interface must be added first, then its IP
 * interface for a family, before routes or addresses of that family are accepted. Rows live in
 * lists, with maps from a key to the list position beside them, and both must change together
 * under one mutex. Changes to IP interfaces and routes queue events for the matching
 * registrations, and a single delivery thread runs the callbacks with the mutex released.
 */
#include "platform/net/sim/ip_stack.h"

#include <algorithm>

namespace orvel::platform::sim {
namespace {

// IF_TYPE_ETHERNET_CSMACD in the top 16 bits of a physical interface's LUID.
constexpr uint64_t kIfTypeEthernet = 6;
// The route metric Windows gives the routes it makes itself.
constexpr uint32_t kSystemRouteMetric = 256;

// Anything but kAfInet counts as IPv6 here, kAfUnspec included, so createRoute and createAddress
// check validFamily before they rely on this limit.
int maxBits(uint16_t family) { return family == kAfInet ? 32 : 128; }
size_t addressBytes(uint16_t family) { return family == kAfInet ? 4 : 16; }

bool validFamily(uint16_t family) { return family == kAfInet || family == kAfInet6; }

// Whether bits beyond the prefix length are set.
bool hasHostBits(const AddressPrefix& p) {
  const size_t n = addressBytes(p.prefix.family);
  for (size_t i = 0; i < n; ++i) {
    // The mask selects the host bits of byte i. With prefix length 20, bytes 0 and 1 get mask 0,
    // byte 2 starts at bit 16 and gets 0xff >> 4 = 0x0f, and byte 3 keeps 0xff. With length 0
    // every byte is checked, so a default route must have an all-zero destination.
    const int first_bit = static_cast<int>(i) * 8;
    uint8_t mask = 0xff;
    if (first_bit + 8 <= p.prefix_length) {
      mask = 0;
    } else if (first_bit < p.prefix_length) {
      mask = static_cast<uint8_t>(0xff >> (p.prefix_length - first_bit));
    }
    if ((p.prefix.bytes[i] & mask) != 0) return true;
  }
  return false;
}

// The address with the bits beyond `length` cleared (`set`: set).
SocketAddress withHostBits(const SocketAddress& a, int length, bool set) {
  SocketAddress out = a;
  // The result names a network or a route destination, and rows are compared without a scope, so
  // an IPv6 scope is not carried over.
  out.scope_id = 0;
  const size_t n = addressBytes(a.family);
  for (size_t i = 0; i < n; ++i) {
    const int first_bit = static_cast<int>(i) * 8;
    uint8_t host = 0;
    if (first_bit >= length) {
      host = 0xff;
    } else if (first_bit + 8 > length) {
      // The prefix ends inside this byte. For length 20 and byte 2 the host part is 0x0f, so 0x37
      // becomes 0x30 when cleared and 0x3f when set.
      host = static_cast<uint8_t>(0xff >> (length - first_bit));
    }
    out.bytes[i] =
        set ? static_cast<uint8_t>(a.bytes[i] | host) : static_cast<uint8_t>(a.bytes[i] & ~host);
  }
  return out;
}

bool contains(const AddressPrefix& p, const SocketAddress& a) {
  if (p.prefix.family != a.family) return false;
  // Both sides are masked to the prefix length before they are compared, so stray host bits in the
  // prefix do no harm. Length 0 masks everything away and matches each address of the family.
  const SocketAddress net = withHostBits(a, p.prefix_length, false);
  return std::equal(net.bytes.begin(), net.bytes.begin() + addressBytes(a.family),
                    withHostBits(p.prefix, p.prefix_length, false).bytes.begin());
}

AddressPrefix prefixOf(const SocketAddress& a, uint8_t length) {
  AddressPrefix p;
  p.prefix = a;
  p.prefix_length = length;
  return p;
}

// The routes Windows makes for an address: to the address itself, to its
// subnet and, for IPv4, to the subnet's broadcast address.
std::vector<AddressPrefix> addressRoutePrefixes(const UnicastAddressRow& address) {
  // An IPv4 address with length 24 and last byte 5 gives three prefixes: itself as a /32, the /24
  // ending in 0, and the /32 ending in 255. An IPv6 address with length 64 gives two. Length 0 or
  // the full length leaves only the route to the address itself.
  const uint16_t family = address.address.family;
  const int bits = maxBits(family);
  const int length = address.on_link_prefix_length;
  std::vector<AddressPrefix> out{prefixOf(withHostBits(address.address, bits, false), bits)};
  if (length > 0 && length < bits) {
    out.push_back(prefixOf(withHostBits(address.address, length, false), length));
    // A /31 has just two addresses and no broadcast address, so it gets no third route.
    if (family == kAfInet && length < 31) {
      out.push_back(prefixOf(withHostBits(address.address, length, true), 32));
    }
  }
  return out;
}

void appendAddress(std::string& key, const SocketAddress& a) {
  // The family byte comes first and decides how many address bytes follow, 4 or 16. The scope is
  // left out, so two addresses that differ only in scope share one key.
  key.push_back(static_cast<char>(a.family));
  key.append(reinterpret_cast<const char*>(a.bytes.data()), addressBytes(a.family));
}

// Windows tells routes apart by interface, destination and next hop.
std::string routeKey(const RouteRow& r) {
  // The metric is not part of the key, so a second route that differs only in metric is a
  // duplicate. The next hop's family must be set even when its bytes are zero: kAfUnspec would add
  // another family byte and 16 address bytes, and the lookup would miss the stored row.
  std::string key(reinterpret_cast<const char*>(&r.interface_luid), sizeof r.interface_luid);
  appendAddress(key, r.destination.prefix);
  key.push_back(static_cast<char>(r.destination.prefix_length));
  appendAddress(key, r.next_hop);
  return key;
}

// An address is unique on the whole system.
std::string addressKey(const SocketAddress& a) {
  std::string key;
  appendAddress(key, a);
  return key;
}

std::vector<uint8_t> rawSockaddr(const SocketAddress& address) {
  if (address.family == kAfInet) {
    // Layout of sockaddr_in: the family in the first two bytes, low byte first, then the port,
    // which stays 0, then the address at offset 4.
    std::vector<uint8_t> raw(16, 0);
    raw[0] = kAfInet;
    std::copy_n(address.bytes.begin(), 4, raw.begin() + 4);
    return raw;
  }
  // Layout of sockaddr_in6: family, port, flow information at offset 4, the address at 8 and the
  // scope at 24, low byte first.
  std::vector<uint8_t> raw(28, 0);
  raw[0] = static_cast<uint8_t>(kAfInet6);
  std::copy_n(address.bytes.begin(), 16, raw.begin() + 8);
  raw[24] = static_cast<uint8_t>(address.scope_id);
  raw[25] = static_cast<uint8_t>(address.scope_id >> 8);
  raw[26] = static_cast<uint8_t>(address.scope_id >> 16);
  raw[27] = static_cast<uint8_t>(address.scope_id >> 24);
  return raw;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Empty items are dropped: "a,,b" gives a and b, and a trailing comma adds nothing. Spaces are
  // kept as part of an item. Empty text gives an empty list.
  while (start <= text.size() && !text.empty()) {
    const size_t comma = text.find(',', start);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    if (end > start) out.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

SocketAddress Ipv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  SocketAddress address;
  address.family = kAfInet;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

SocketAddress Ipv6Address(const std::array<uint8_t, 16>& bytes) {
  SocketAddress address;
  address.family = kAfInet6;
  address.bytes = bytes;
  return address;
}

// The thread runs at once and uses the mutex, the condition variable and the event queue, so those
// members must be declared before delivery_thread_ and thus be constructed first.
IpStack::IpStack() : delivery_thread_([this] { deliverLoop(); }) {}

IpStack::~IpStack() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the delivery thread cannot miss it between testing its condition
    // and going to sleep.
    stopping_ = true;
  }
  events_changed_.notify_all();
  // The loop empties the queue before it ends, so callbacks that are still registered can run
  // during this join. What they use must live until then, and the stack must not be destroyed from
  // inside a callback.
  delivery_thread_.join();
}

// --- test controls -------------------------------------------------------

uint64_t IpStack::AddInterface(std::string alias, uint32_t mtu, uint32_t oper_status, uint64_t luid,
                               std::optional<InterfaceGuid> guid) {
  std::lock_guard lock(mutex_);
  const uint32_t index = next_index_++;
  // A luid of 0 asks for a made-up one: the interface type in the top 16 bits and the index in the
  // 24 bits below. Index 5 gives 0x0006000005000000.
  if (luid == 0) luid = kIfTypeEthernet << 48 | static_cast<uint64_t>(index) << 24;
  Iface iface;
  iface.row.interface_luid = luid;
  iface.row.interface_index = index;
  iface.row.alias = std::move(alias);
  iface.row.mtu = mtu;
  iface.row.oper_status = oper_status;
  if (guid) {
    iface.guid = *guid;
  } else {
    // Without a given GUID, one is derived from the LUID, low byte first, plus the low byte of the
    // index at the end. The same LUID and index thus give the same GUID.
    for (size_t i = 0; i < 8; ++i) iface.guid.bytes[i] = static_cast<uint8_t>(luid >> (8 * i));
    iface.guid.bytes[15] = static_cast<uint8_t>(index);
  }
  // Kept apart from interfaces_ because RemoveInterface leaves this entry in place, which lets Dns
  // find the settings of an interface that is gone.
  guids_[luid] = iface.guid;
  interfaces_[luid] = std::move(iface);
  return luid;
}

void IpStack::RemoveInterface(uint64_t luid) {
  std::lock_guard lock(mutex_);
  Iface* iface = find(luid);
  if (iface == nullptr) return;
  // Routes and addresses go first, then the IP interface rows, so listeners get the events in that
  // order. The interface itself is erased last because iface and the rows in the loop point into
  // it.
  dropRows(luid, kAfUnspec);
  for (const auto& [family, row] : iface->ip) notifyInterface(row, kNotificationDeleteRow);
  interfaces_.erase(luid);
}

// Removes the routes and addresses of one interface, for one family or, with kAfUnspec, for both.
// Manual routes go as well, unlike in eraseAddress. The caller holds mutex_.
void IpStack::dropRows(uint64_t luid, uint16_t family) {
  for (auto it = routes_.begin(); it != routes_.end();) {
    // Taken before the erase, which invalidates the iterator to the erased element but no other
    // iterator of the list.
    const auto next = std::next(it);
    if (it->interface_luid == luid &&
        (family == kAfUnspec || it->destination.prefix.family == family)) {
      eraseRoute(it);
    }
    it = next;
  }
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    if (it->interface_luid == luid && (family == kAfUnspec || it->address.family == family)) {
      // The use counts are dropped whole instead of counted down. Their keys contain the LUID and
      // the family, and all addresses sharing both are removed in this loop. The routes themselves
      // went in the loop above.
      for (const AddressPrefix& prefix : addressRoutePrefixes(*it)) {
        RouteRow key;
        key.interface_luid = luid;
        key.destination = prefix;
        key.next_hop.family = prefix.prefix.family;
        address_route_users_.erase(routeKey(key));
      }
      address_index_.erase(addressKey(it->address));
      it = addresses_.erase(it);
    } else {
      ++it;
    }
  }
}

void IpStack::eraseRoute(std::list<RouteRow>::iterator it) {
  // Copied because the key and the notification are needed around the erase that destroys the row.
  // The iterator comes in by value for a similar reason: callers pass the one stored in
  // route_index_, whose entry is erased here.
  const RouteRow gone = *it;
  route_index_.erase(routeKey(gone));
  routes_.erase(it);
  notifyRoute(gone, kNotificationDeleteRow);
}

void IpStack::eraseAddress(std::list<UnicastAddressRow>::iterator it) {
  const UnicastAddressRow gone = *it;
  address_index_.erase(addressKey(gone.address));
  addresses_.erase(it);
  // The system's routes of the address go with it, unless another address
  // of the interface still needs them.
  for (const AddressPrefix& prefix : addressRoutePrefixes(gone)) {
    RouteRow key;
    key.interface_luid = gone.interface_luid;
    key.destination = prefix;
    key.next_hop.family = prefix.prefix.family;
    const std::string k = routeKey(key);
    auto users = address_route_users_.find(k);
    // With two addresses in one /24 on the same interface, the subnet route has count 2. Removing
    // one address lowers it to 1 and the route stays, while the removed address's own /32 drops to
    // 0 and goes.
    if (users != address_route_users_.end() && --users->second > 0) continue;
    if (users != address_route_users_.end()) address_route_users_.erase(users);
    auto found = route_index_.find(k);
    // The route may already have been deleted through the API, or a manual route may stand in its
    // place. A manual route is left alone.
    if (found != route_index_.end() && MadeBySystem(*found->second)) eraseRoute(found->second);
  }
}

// Adds the rows Windows makes when a family comes up on an interface: multicast and broadcast
// routes for IPv4, a multicast route and the link-local address with its routes for IPv6. The
// caller holds mutex_.
void IpStack::addSystemRows(const Iface& iface, uint16_t family) {
  auto route = [&](const SocketAddress& destination, uint8_t length) {
    RouteRow row = InitializeIpForwardEntry();
    row.interface_luid = iface.row.interface_luid;
    row.interface_index = iface.row.interface_index;
    row.destination = prefixOf(destination, length);
    row.next_hop.family = family;
    row.metric = kSystemRouteMetric;
    row.protocol = kMibIpProtoLocal;
    row.origin = kNlroWellKnown;
    const std::string key = routeKey(row);
    if (route_index_.count(key) != 0) return;
    route_index_[key] = routes_.insert(routes_.end(), row);
    notifyRoute(row, kNotificationAddRow);
  };
  if (family == kAfInet) {
    route(Ipv4Address(224, 0, 0, 0), 4);
    route(Ipv4Address(255, 255, 255, 255), 32);
    return;
  }
  route(Ipv6Address({0xff}), 8);
  // The link-local address, its interface identifier made from the LUID.
  std::array<uint8_t, 16> bytes{0xfe, 0x80};
  for (size_t i = 0; i < 8; ++i) {
    // The LUID goes in high byte first, the reverse of the made-up GUID. LUID 0x0006000005000000
    // gives 00 06 00 00 05 00 00 00 in bytes 8 to 15.
    bytes[8 + i] = static_cast<uint8_t>(iface.row.interface_luid >> (8 * (7 - i)));
  }
  // Flips the universal/local bit, as in a modified EUI-64 identifier. The first byte 00 of the
  // example becomes 02.
  bytes[8] ^= 0x02;
  UnicastAddressRow link_local = InitializeUnicastIpAddressEntry();
  link_local.interface_luid = iface.row.interface_luid;
  link_local.interface_index = iface.row.interface_index;
  link_local.address = Ipv6Address(bytes);
  link_local.on_link_prefix_length = 64;
  link_local.prefix_origin = kIpPrefixOriginWellKnown;
  link_local.suffix_origin = kIpSuffixOriginLinkLayerAddress;
  link_local.dad_state = kDadStatePreferred;
  const std::string key = addressKey(link_local.address);
  // Addresses are unique across the whole stack, so if this one is taken, the interface gets
  // neither the address nor its routes.
  if (address_index_.count(key) != 0) return;
  address_index_[key] = addresses_.insert(addresses_.end(), link_local);
  addAddressRoutes(link_local);
}

void IpStack::addAddressRoutes(const UnicastAddressRow& address) {
  for (const AddressPrefix& prefix : addressRoutePrefixes(address)) {
    RouteRow row = InitializeIpForwardEntry();
    row.interface_luid = address.interface_luid;
    row.interface_index = address.interface_index;
    row.destination = prefix;
    row.next_hop.family = prefix.prefix.family;
    row.metric = kSystemRouteMetric;
    row.protocol = kMibIpProtoLocal;
    row.origin = kNlroWellKnown;
    // A route someone set to the same place stays as it is.
    const std::string key = routeKey(row);
    // Counted before the check for an existing route, so that an address also counts as a user of
    // a route that was already there. eraseAddress relies on this to know when the last user has
    // gone.
    ++address_route_users_[key];
    if (route_index_.count(key) != 0) continue;
    route_index_[key] = routes_.insert(routes_.end(), row);
    notifyRoute(row, kNotificationAddRow);
  }
}

IpInterfaceRow IpStack::defaultIpInterface(const Iface& iface, uint16_t family) const {
  IpInterfaceRow row;
  row.family = family;
  row.interface_luid = iface.row.interface_luid;
  row.interface_index = iface.row.interface_index;
  row.max_reassembly_size = 65535;
  // With the automatic metric on, SetIpInterfaceEntry ignores the metric a caller writes and keeps
  // the stored one, at first 25.
  row.use_automatic_metric = true;
  row.metric = 25;
  row.nl_mtu = iface.row.mtu;
  row.use_neighbor_unreachability_detection = true;
  row.router_discovery_behavior = family == kAfInet ? 2 : 1;  // DHCP / enabled
  row.dad_transmits = family == kAfInet ? 3 : 1;
  row.managed_address_configuration_supported = family == kAfInet6;
  row.other_stateful_configuration_supported = family == kAfInet6;
  row.base_reachable_time = 30000;
  row.retransmit_time = 1000;
  row.path_mtu_discovery_timeout = 600000;
  row.link_local_address_behavior = 1;
  row.link_local_address_timeout = 2000;
  // Windows reports 64 here also for IPv4, and refuses to take it back.
  row.site_prefix_length = 64;
  row.connected = iface.row.oper_status == kIfOperStatusUp;
  row.supports_neighbor_discovery = true;
  row.supports_router_discovery = true;
  row.reachable_time = 30000;
  return row;
}

Status IpStack::AddIpInterface(uint64_t luid, uint16_t family) {
  std::lock_guard lock(mutex_);
  Iface* iface = find(luid);
  if (iface == nullptr) return Error::FromWindows(kErrorNotFound);
  if (!validFamily(family)) return Error::FromWindows(kErrorInvalidParameter);
  if (iface->ip.count(family) != 0) return Error::FromWindows(kErrorObjectAlreadyExists);
  // The row is stored before the system rows are made, and its event is queued before theirs, so a
  // listener hears of the IP interface ahead of its routes.
  iface->ip[family] = defaultIpInterface(*iface, family);
  notifyInterface(iface->ip[family], kNotificationAddRow);
  addSystemRows(*iface, family);
  return Ok();
}

void IpStack::RemoveIpInterface(uint64_t luid, uint16_t family) {
  std::lock_guard lock(mutex_);
  Iface* iface = find(luid);
  if (iface == nullptr) return;
  auto it = iface->ip.find(family);
  if (it == iface->ip.end()) return;
  // A family without an IP interface has returned above, and AddIpInterface stores only valid
  // families, so kAfUnspec never gets here to wipe both families. The event copies the row, which
  // is why the erase can follow it.
  dropRows(luid, family);
  notifyInterface(it->second, kNotificationDeleteRow);
  iface->ip.erase(it);
}

void IpStack::SetInterfaceMtu(uint64_t luid, uint32_t mtu) {
  std::lock_guard lock(mutex_);
  Iface* iface = find(luid);
  if (iface == nullptr) return;
  iface->row.mtu = mtu;
  for (auto& [family, row] : iface->ip) {
    // Overwrites the IP MTU of each family too, including a value set earlier through
    // SetIpInterfaceEntry.
    row.nl_mtu = mtu;
    notifyInterface(row, kNotificationParameterChange);
  }
}

void IpStack::SetOperStatus(uint64_t luid, uint32_t oper_status) {
  std::lock_guard lock(mutex_);
  Iface* iface = find(luid);
  if (iface == nullptr) return;
  iface->row.oper_status = oper_status;
  for (auto& [family, row] : iface->ip) {
    // Routes and addresses stay in the tables while the interface is down. BestRoute skips them
    // until the status is up again.
    row.connected = oper_status == kIfOperStatusUp;
    notifyInterface(row, kNotificationParameterChange);
  }
}

void IpStack::SetInterfaceMetric(uint64_t luid, uint16_t family, uint32_t metric) {
  std::lock_guard lock(mutex_);
  Iface* iface = find(luid);
  if (iface == nullptr || iface->ip.count(family) == 0) return;
  // use_automatic_metric is left as it is. If it is on, this value is what SetIpInterfaceEntry
  // then preserves.
  iface->ip[family].metric = metric;
  notifyInterface(iface->ip[family], kNotificationParameterChange);
}

uint64_t IpStack::AddPhysicalInterface(std::string alias, uint32_t mtu, uint32_t interface_metric,
                                       uint32_t route_metric) {
  // mutex_ is not held here, since each of the calls below takes it for itself.
  const uint64_t luid = AddInterface(std::move(alias), mtu, kIfOperStatusUp);
  for (uint16_t family : {kAfInet, kAfInet6}) {
    (void)AddIpInterface(luid, family);
    SetInterfaceMetric(luid, family, interface_metric);
    // Becomes a default route: the destination keeps its zero bytes and prefix length 0. The bytes
    // set below make the next hop a private IPv4 gateway or an IPv6 link-local one, each ending in
    // 1. Its origin stays manual, so MadeBySystem is false for it.
    RouteRow route = InitializeIpForwardEntry();
    route.interface_luid = luid;
    route.destination.prefix.family = family;
    route.next_hop.family = family;
    route.next_hop.bytes[0] = family == kAfInet ? 192 : 0xfe;
    route.next_hop.bytes[1] = family == kAfInet ? 168 : 0x80;
    route.next_hop.bytes[family == kAfInet ? 3 : 15] = 1;
    route.metric = route_metric;
    (void)AddRoute(route);
  }
  return luid;
}

Status IpStack::AddRoute(RouteRow row) {
  std::lock_guard lock(mutex_);
  // Unlike CreateIpForwardEntry2, this keeps the origin in the row, so a test can plant a route
  // that looks system-made. It also bypasses the fault hook.
  return createRoute(row);
}

Status IpStack::AddAddress(uint64_t luid, const SocketAddress& address, uint8_t prefix_length) {
  std::lock_guard lock(mutex_);
  // Set by someone (another program, an administrator), not the system.
  UnicastAddressRow row = InitializeUnicastIpAddressEntry();
  row.interface_luid = luid;
  row.address = address;
  row.on_link_prefix_length = prefix_length;
  row.valid_lifetime = kInfiniteLifetime;
  row.preferred_lifetime = kInfiniteLifetime;
  row.dad_state = kDadStatePreferred;
  return createAddress(row);
}

void IpStack::RemoveSetInterfaceDnsSettings() {
  std::lock_guard lock(mutex_);
  // Both DNS calls of the port answer ERROR_PROC_NOT_FOUND from now on, as on a Windows without
  // these functions. Settings already stored can still be read through Dns.
  has_dns_settings_function_ = false;
}

// --- inspection ----------------------------------------------------------

std::vector<RouteRow> IpStack::Routes(uint64_t luid, uint16_t family) const {
  std::lock_guard lock(mutex_);
  std::vector<RouteRow> out;
  for (const RouteRow& r : routes_) {
    if (r.interface_luid == luid && r.destination.prefix.family == family) out.push_back(r);
  }
  return out;
}

std::vector<RouteRow> IpStack::RouteTable(uint16_t family) const {
  std::lock_guard lock(mutex_);
  std::vector<RouteRow> out;
  for (const RouteRow& r : routes_) {
    if (r.destination.prefix.family == family) out.push_back(r);
  }
  return out;
}

std::optional<InterfaceGuid> IpStack::GuidOf(uint64_t luid) const {
  std::lock_guard lock(mutex_);
  const Iface* iface = find(luid);
  if (iface == nullptr) return std::nullopt;
  return iface->guid;
}

std::vector<UnicastAddressRow> IpStack::Addresses(uint64_t luid, uint16_t family) const {
  std::lock_guard lock(mutex_);
  std::vector<UnicastAddressRow> out;
  for (const UnicastAddressRow& a : addresses_) {
    if (a.interface_luid == luid && a.address.family == family) out.push_back(a);
  }
  return out;
}

std::optional<IpInterfaceRow> IpStack::IpInterface(uint64_t luid, uint16_t family) const {
  std::lock_guard lock(mutex_);
  const Iface* iface = find(luid);
  if (iface == nullptr) return std::nullopt;
  auto it = iface->ip.find(family);
  if (it == iface->ip.end()) return std::nullopt;
  return it->second;
}

std::optional<InterfaceRow> IpStack::Interface(uint64_t luid) const {
  std::lock_guard lock(mutex_);
  const Iface* iface = find(luid);
  if (iface == nullptr) return std::nullopt;
  return iface->row;
}

std::optional<IpStack::DnsSettings> IpStack::Dns(uint64_t luid, uint16_t family) const {
  InterfaceGuid guid;
  {
    // The lock covers only the LUID lookup and is released before the call below, because the GUID
    // overload locks mutex_ itself.
    std::lock_guard lock(mutex_);
    auto it = guids_.find(luid);
    if (it == guids_.end()) return std::nullopt;
    guid = it->second;
  }
  return Dns(guid, family);
}

std::optional<IpStack::DnsSettings> IpStack::Dns(const InterfaceGuid& guid, uint16_t family) const {
  std::lock_guard lock(mutex_);
  auto key = dns_.find(guid.bytes);
  if (key == dns_.end()) return std::nullopt;
  auto it = key->second.find(family);
  if (it == key->second.end()) return std::nullopt;
  return it->second;
}

std::optional<RouteRow> IpStack::BestRoute(const SocketAddress& destination) const {
  // Chooses as a routing lookup does: the longest matching prefix wins, and the cost decides only
  // between equal lengths. A /24 at metric 500 therefore beats a default route at metric 1. On a
  // full tie the earlier row of the table stays.
  std::lock_guard lock(mutex_);
  std::optional<RouteRow> best;
  uint64_t best_cost = 0;
  for (const RouteRow& r : routes_) {
    if (!contains(r.destination, destination)) continue;
    const Iface* iface = find(r.interface_luid);
    if (iface == nullptr || iface->row.oper_status != kIfOperStatusUp) continue;
    auto ip = iface->ip.find(destination.family);
    if (ip == iface->ip.end()) continue;
    // Added in 64 bits: the initial route metric 0xffffffff plus an interface metric of 25 would
    // wrap to 24 in 32 bits and win.
    const uint64_t cost = uint64_t{r.metric} + ip->second.metric;
    if (!best || r.destination.prefix_length > best->destination.prefix_length ||
        (r.destination.prefix_length == best->destination.prefix_length && cost < best_cost)) {
      best = r;
      best_cost = cost;
    }
  }
  return best;
}

size_t IpStack::Registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_.size();
}

uint64_t IpStack::Delivered() const {
  std::lock_guard lock(mutex_);
  // An event is counted just before its callback starts, so the number can include one that is
  // still running.
  return delivered_;
}

bool IpStack::WaitForNotifications(std::chrono::nanoseconds bound) {
  std::unique_lock lock(mutex_);
  // An empty queue alone is not enough, because an event leaves the queue before its callback
  // runs. Returns false if the bound passes first, which is sure to happen when called from inside
  // a callback, as delivering_ is then set.
  return events_changed_.wait_for(lock, bound, [&] { return events_.empty() && delivering_ == 0; });
}

// --- the port ------------------------------------------------------------

std::optional<Error> IpStack::enter(IpHelperCall call) {
  // Asks the fault hook, if one is set, whether this call is to fail. The port's methods ask
  // before they check arguments or touch state, so an injected failure changes nothing and hides
  // any argument error. The Initialize calls do not ask.
  if (faults == nullptr) return std::nullopt;
  return faults->Enter(NameOf(call));
}

IpStack::Iface* IpStack::find(uint64_t luid) {
  // The caller must hold mutex_ for as long as it uses the pointer, which goes stale once the
  // interface is erased.
  auto it = interfaces_.find(luid);
  return it == interfaces_.end() ? nullptr : &it->second;
}

const IpStack::Iface* IpStack::find(uint64_t luid) const {
  auto it = interfaces_.find(luid);
  return it == interfaces_.end() ? nullptr : &it->second;
}

IpStack::Iface* IpStack::findByGuid(const InterfaceGuid& guid) {
  for (auto& [luid, iface] : interfaces_) {
    if (iface.guid == guid) return &iface;
  }
  return nullptr;
}

Result<std::vector<RouteRow>> IpStack::GetIpForwardTable2(uint16_t family) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kGetIpForwardTable2)) return *failure;
  if (family != kAfUnspec && !validFamily(family))
    return Error::FromWindows(kErrorInvalidParameter);
  std::vector<RouteRow> out;
  for (const RouteRow& r : routes_) {
    if (family == kAfUnspec || r.destination.prefix.family == family) out.push_back(r);
  }
  return out;
}

RouteRow IpStack::InitializeIpForwardEntry() {
  RouteRow row;
  row.valid_lifetime = kInfiniteLifetime;
  row.preferred_lifetime = kInfiniteLifetime;
  // A placeholder the caller is expected to replace. The families are still unset, so createRoute
  // refuses the row until destination and next hop are filled in.
  row.metric = 0xffffffff;
  row.protocol = kMibIpProtoNetMgmt;
  row.origin = kNlroManual;
  row.loopback = true;
  row.autoconfigure_address = true;
  row.immortal = true;
  return row;
}

Status IpStack::createRoute(const RouteRow& row) {
  // Shared by AddRoute and CreateIpForwardEntry2, which both hold mutex_. Arguments are checked
  // first, then the interface, then duplicates, and nothing is changed until all checks have
  // passed.
  const uint16_t family = row.destination.prefix.family;
  if (!validFamily(family)) return Error::FromWindows(kErrorInvalidParameter);
  if (row.next_hop.family != family) return Error::FromWindows(kErrorInvalidParameter);
  // A destination must be a plain network address: a /24 whose last byte is 5 is refused, not
  // rounded down.
  if (row.destination.prefix_length > maxBits(family) || hasHostBits(row.destination)) {
    return Error::FromWindows(kErrorInvalidParameter);
  }
  Iface* iface = find(row.interface_luid);
  if (iface == nullptr || iface->ip.count(family) == 0) return Error::FromWindows(kErrorNotFound);
  const std::string key = routeKey(row);
  if (route_index_.count(key) != 0) return Error::FromWindows(kErrorObjectAlreadyExists);
  RouteRow stored = row;
  // The interface is found by LUID alone. The index in the caller's row is not checked but
  // replaced with the interface's own.
  stored.interface_index = iface->row.interface_index;
  // The index keeps a list iterator, which stays valid while other rows are inserted or erased.
  route_index_[key] = routes_.insert(routes_.end(), stored);
  notifyRoute(stored, kNotificationAddRow);
  return Ok();
}

Status IpStack::CreateIpForwardEntry2(const RouteRow& row) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kCreateIpForwardEntry2)) return *failure;
  // A route set through the API is a manual one, whatever the row says.
  RouteRow manual = row;
  manual.origin = kNlroManual;
  return createRoute(manual);
}

Status IpStack::DeleteIpForwardEntry2(const RouteRow& row) {
  // Asked without mutex_ held, because RemoveRoute takes it.
  if (auto failure = enter(IpHelperCall::kDeleteIpForwardEntry2)) return *failure;
  return RemoveRoute(row);
}

Status IpStack::RemoveRoute(const RouteRow& row) {
  std::lock_guard lock(mutex_);
  // Only interface, destination and next hop have to match, and the other fields of the row are
  // ignored. A system-made route can be deleted too, and its use count in address_route_users_
  // then stays behind.
  auto found = route_index_.find(routeKey(row));
  if (found == route_index_.end()) return Error::FromWindows(kErrorNotFound);
  eraseRoute(found->second);
  return Ok();
}

Result<std::vector<UnicastAddressRow>> IpStack::GetUnicastIpAddressTable(uint16_t family) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kGetUnicastIpAddressTable)) return *failure;
  if (family != kAfUnspec && !validFamily(family))
    return Error::FromWindows(kErrorInvalidParameter);
  std::vector<UnicastAddressRow> out;
  for (const UnicastAddressRow& a : addresses_) {
    if (family == kAfUnspec || a.address.family == family) out.push_back(a);
  }
  return out;
}

UnicastAddressRow IpStack::InitializeUnicastIpAddressEntry() {
  UnicastAddressRow row;
  row.prefix_origin = kIpPrefixOriginManual;
  row.suffix_origin = kIpSuffixOriginManual;
  row.valid_lifetime = kInfiniteLifetime;
  row.preferred_lifetime = kInfiniteLifetime;
  // 255 exceeds the limit of both families, so createAddress refuses the row until the caller sets
  // a real length.
  row.on_link_prefix_length = 0xff;
  return row;
}

Status IpStack::createAddress(const UnicastAddressRow& row) {
  const uint16_t family = row.address.family;
  // Host bits are fine here, unlike in a route's destination, since the row names one address
  // together with the length of its subnet.
  if (!validFamily(family) || row.on_link_prefix_length > maxBits(family)) {
    return Error::FromWindows(kErrorInvalidParameter);
  }
  Iface* iface = find(row.interface_luid);
  if (iface == nullptr || iface->ip.count(family) == 0) return Error::FromWindows(kErrorNotFound);
  const std::string key = addressKey(row.address);
  if (address_index_.count(key) != 0) return Error::FromWindows(kErrorObjectAlreadyExists);
  UnicastAddressRow stored = row;
  stored.interface_index = iface->row.interface_index;
  address_index_[key] = addresses_.insert(addresses_.end(), stored);
  // The address itself is not announced, because there is no address notification in the port.
  // Listeners notice it through the routes added here.
  addAddressRoutes(stored);
  return Ok();
}

Status IpStack::CreateUnicastIpAddressEntry(const UnicastAddressRow& row) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kCreateUnicastIpAddressEntry)) return *failure;
  // An address set through the API is a manual one.
  UnicastAddressRow manual = row;
  manual.prefix_origin = kIpPrefixOriginManual;
  manual.suffix_origin = kIpSuffixOriginManual;
  return createAddress(manual);
}

Status IpStack::DeleteUnicastIpAddressEntry(const UnicastAddressRow& row) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kDeleteUnicastIpAddressEntry)) return *failure;
  auto found = address_index_.find(addressKey(row.address));
  // The index is keyed by address alone, so the owner is compared separately. An address that sits
  // on another interface counts as not found.
  if (found == address_index_.end() || found->second->interface_luid != row.interface_luid) {
    return Error::FromWindows(kErrorNotFound);
  }
  eraseAddress(found->second);
  return Ok();
}

IpInterfaceRow IpStack::InitializeIpInterfaceEntry() {
  IpInterfaceRow row;
  row.family = kAfUnspec;
  return row;
}

Result<IpInterfaceRow> IpStack::GetIpInterfaceEntry(const IpInterfaceRow& key) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kGetIpInterfaceEntry)) return *failure;
  if (!validFamily(key.family)) return Error::FromWindows(kErrorInvalidParameter);
  const Iface* iface = find(key.interface_luid);
  if (iface == nullptr) return Error::FromWindows(kErrorNotFound);
  auto it = iface->ip.find(key.family);
  if (it == iface->ip.end()) return Error::FromWindows(kErrorNotFound);
  return it->second;
}

Status IpStack::SetIpInterfaceEntry(const IpInterfaceRow& row) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kSetIpInterfaceEntry)) return *failure;
  if (!validFamily(row.family)) return Error::FromWindows(kErrorInvalidParameter);
  Iface* iface = find(row.interface_luid);
  if (iface == nullptr) return Error::FromWindows(kErrorNotFound);
  auto it = iface->ip.find(row.family);
  if (it == iface->ip.end()) return Error::FromWindows(kErrorNotFound);
  // A fresh IPv4 row carries 64 here, above the limit of 32, so a caller that reads an IPv4 row
  // must lower this field before writing the row back.
  if (row.site_prefix_length > static_cast<uint32_t>(maxBits(row.family))) {
    return Error::FromWindows(kErrorInvalidParameter);
  }
  // The smallest MTU accepted is 576 for IPv4 and 1280 for IPv6. A value of 0 passes the check and
  // is stored as it is.
  const uint32_t min_mtu = row.family == kAfInet ? 576 : 1280;
  if (row.nl_mtu != 0 && row.nl_mtu < min_mtu) return Error::FromWindows(kErrorInvalidParameter);
  // The whole row is replaced, so a caller has to start from GetIpInterfaceEntry. A row built from
  // InitializeIpInterfaceEntry would reset the fields it leaves unset.
  IpInterfaceRow stored = row;
  // What the system keeps for itself.
  stored.interface_index = it->second.interface_index;
  stored.connected = it->second.connected;
  // A caller that writes metric 5 but leaves the automatic metric on keeps the old value. It must
  // clear the flag in the same row for the 5 to count.
  if (stored.use_automatic_metric) stored.metric = it->second.metric;
  it->second = stored;
  notifyInterface(stored, kNotificationParameterChange);
  return Ok();
}

Result<InterfaceRow> IpStack::GetIfEntry2(uint64_t luid) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kGetIfEntry2)) return *failure;
  const Iface* iface = find(luid);
  if (iface == nullptr) return Error::FromWindows(kErrorFileNotFound);
  return iface->row;
}

Result<std::vector<InterfaceRow>> IpStack::GetIfTable2() {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kGetIfTable2)) return *failure;
  std::vector<InterfaceRow> rows;
  for (const auto& [luid, iface] : interfaces_) rows.push_back(iface.row);
  return rows;
}

// Windows compares aliases without regard to case.
Result<uint64_t> IpStack::ConvertInterfaceAliasToLuid(const std::string& alias) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kConvertInterfaceAliasToLuid)) return *failure;
  auto lower = [](std::string text) {
    for (char& c : text) {
      // Folds ASCII letters only. Bytes of other UTF-8 characters must match exactly.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  for (const auto& [luid, iface] : interfaces_) {
    if (lower(iface.row.alias) == lower(alias)) return luid;
  }
  return Error::FromWindows(kErrorInvalidParameter);
}

// Lists each interface, also one without a matching address, whose chain is then empty. The family
// limits the addresses, not the adapters, and the flags are ignored.
Result<std::vector<AdapterAddresses>> IpStack::GetAdaptersAddresses(uint16_t family, uint32_t) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kGetAdaptersAddresses)) return *failure;
  if (family != kAfUnspec && !validFamily(family))
    return Error::FromWindows(kErrorInvalidParameter);
  std::vector<AdapterAddresses> out;
  for (const auto& [luid, iface] : interfaces_) {
    AdapterAddresses entry;
    entry.luid = luid;
    entry.oper_status = iface.row.oper_status;
    entry.has_friendly_name = true;
    entry.friendly_name = iface.row.alias;
    for (const UnicastAddressRow& a : addresses_) {
      if (a.interface_luid != luid) continue;
      if (family != kAfUnspec && a.address.family != family) continue;
      std::vector<uint8_t> raw = rawSockaddr(a.address);
      entry.unicast.push_back(
          AdapterUnicastAddress{static_cast<int32_t>(raw.size()), raw, a.on_link_prefix_length});
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Result<InterfaceGuid> IpStack::ConvertInterfaceLuidToGuid(uint64_t luid) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kConvertInterfaceLuidToGuid)) return *failure;
  const Iface* iface = find(luid);
  if (iface == nullptr) return Error::FromWindows(kErrorFileNotFound);
  return iface->guid;
}

Status IpStack::SetInterfaceDnsSettings(const InterfaceGuid& guid,
                                        const DnsInterfaceSettings& settings) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kSetInterfaceDnsSettings)) return *failure;
  if (!has_dns_settings_function_) return Error::FromWindows(kErrorProcNotFound);
  if (settings.version != 1) return Error::FromWindows(kErrorInvalidParameter);
  // Only an interface that is present can be written to, while GetInterfaceDnsSettings can also
  // read the settings of a removed one.
  Iface* iface = findByGuid(guid);
  if (iface == nullptr) return Error::FromWindows(kErrorFileNotFound);
  const uint16_t family = (settings.flags & kDnsSettingIpv6) != 0 ? kAfInet6 : kAfInet;
  // Creates the entry on first use, even if neither list is flagged below. The two families of a
  // GUID are kept apart.
  DnsSettings& dns = dns_[iface->guid.bytes][family];
  // A list is replaced only if its flag is set. Flag and empty text together clear it, and without
  // the flag the text is ignored.
  if ((settings.flags & kDnsSettingNameServer) != 0) dns.servers = splitList(settings.name_server);
  if ((settings.flags & kDnsSettingSearchList) != 0) dns.search = splitList(settings.search_list);
  return Ok();
}

// The settings live in the registry key of the GUID, which outlives the
// interface; a GUID the system never had has no key.
Result<DnsInterfaceSettings> IpStack::GetInterfaceDnsSettings(const InterfaceGuid& guid,
                                                              uint64_t flags) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kGetInterfaceDnsSettings)) return *failure;
  if (!has_dns_settings_function_) return Error::FromWindows(kErrorProcNotFound);
  const uint16_t family = (flags & kDnsSettingIpv6) != 0 ? kAfInet6 : kAfInet;
  auto known = dns_.find(guid.bytes);
  // Stored settings are enough, even if the interface is gone. A present interface that has none
  // is no error either and gets empty texts.
  if (known == dns_.end() && findByGuid(guid) == nullptr) {
    return Error::FromWindows(kErrorFileNotFound);
  }
  auto join = [](const std::vector<std::string>& items) {
    std::string out;
    // Reverses splitList except for the empty items it dropped: "a,,b" reads back as "a,b".
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  };
  DnsInterfaceSettings out;
  out.version = 1;
  out.flags = flags & kDnsSettingIpv6;
  if (known != dns_.end()) {
    if (auto it = known->second.find(family); it != known->second.end()) {
      // These flags are set only if an entry exists for the family. A caller can thus tell lists
      // that were set to empty from settings that were never written.
      out.flags |= kDnsSettingNameServer | kDnsSettingSearchList;
      out.name_server = join(it->second.servers);
      out.search_list = join(it->second.search);
    }
  }
  return out;
}

// --- notifications -------------------------------------------------------

Result<NotificationHandle> IpStack::NotifyIpInterfaceChange(uint16_t family,
                                                            IpInterfaceChangeCallback callback) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kNotifyIpInterfaceChange)) return *failure;
  const NotificationHandle handle = next_handle_++;
  // Exactly one of the two callbacks is filled in, and notifyInterface and notifyRoute use that to
  // pick their listeners. Existing rows are not reported, only changes from now on.
  registrations_[handle] = Registration{family, std::move(callback), nullptr};
  return handle;
}

Result<NotificationHandle> IpStack::NotifyRouteChange2(uint16_t family,
                                                       RouteChangeCallback callback) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(IpHelperCall::kNotifyRouteChange2)) return *failure;
  const NotificationHandle handle = next_handle_++;
  registrations_[handle] = Registration{family, nullptr, std::move(callback)};
  return handle;
}

bool IpStack::InsideCallback(NotificationHandle handle) const {
  std::lock_guard lock(mutex_);
  // Both parts matter: the thread check rules out other threads that ask during the callback, and
  // the handle check rules out callbacks of other registrations.
  return std::this_thread::get_id() == delivery_thread_id_ && delivering_ == handle;
}

Status IpStack::CancelMibChangeNotify2(NotificationHandle handle) {
  std::unique_lock lock(mutex_);
  if (auto failure = enter(IpHelperCall::kCancelMibChangeNotify2)) return *failure;
  // A second cancel of the same handle ends here as an invalid parameter.
  if (registrations_.erase(handle) == 0) return Error::FromWindows(kErrorInvalidParameter);
  // Events already queued for the handle are dropped, so nothing that happened before the cancel
  // is delivered after it.
  std::erase_if(events_, [&](const Event& e) { return e.target == handle; });
  // As on Windows, a cancel returns only after the registration's running
  // callback has returned (unless it is that callback cancelling).
  if (std::this_thread::get_id() != delivery_thread_id_) {
    // delivering_ is set under the same lock as the registration lookup, so either the callback
    // never starts or this wait sees it. The wait releases mutex_, which lets the callback finish
    // its own calls into the stack. The caller must not hold a lock that the callback needs, or
    // both wait forever.
    events_changed_.wait(lock, [&] { return delivering_ != handle; });
  }
  return Ok();
}

// Only queues one event for each matching registration and never calls out, so it can run under
// mutex_, which the caller holds. A registration for kAfUnspec gets both families.
void IpStack::notifyInterface(const IpInterfaceRow& row, uint32_t type) {
  for (const auto& [handle, reg] : registrations_) {
    if (!reg.on_interface) continue;
    if (reg.family != kAfUnspec && reg.family != row.family) continue;
    // The event carries its own copy of the row, so the listener sees the state at the time of the
    // change even if the row has since been changed or erased.
    events_.push_back(Event{handle, type, row, std::nullopt});
  }
  // Wakes all waiters because the delivery thread, WaitForNotifications and a cancel share this
  // condition variable. Waking just one could pick the wrong one.
  events_changed_.notify_all();
}

void IpStack::notifyRoute(const RouteRow& row, uint32_t type) {
  for (const auto& [handle, reg] : registrations_) {
    if (!reg.on_route) continue;
    if (reg.family != kAfUnspec && reg.family != row.destination.prefix.family) continue;
    events_.push_back(Event{handle, type, std::nullopt, row});
  }
  events_changed_.notify_all();
}

// Runs on the delivery thread for the stack's whole life and delivers one event at a time in queue
// order, so two callbacks never overlap.
void IpStack::deliverLoop() {
  std::unique_lock lock(mutex_);
  delivery_thread_id_ = std::this_thread::get_id();
  for (;;) {
    events_changed_.wait(lock, [&] { return stopping_ || !events_.empty(); });
    // An empty queue after the wait means stopping_ is set. If events remain at that point, they
    // are delivered first.
    if (events_.empty()) return;  // stopping
    Event event = std::move(events_.front());
    events_.pop_front();
    auto it = registrations_.find(event.target);
    if (it == registrations_.end()) continue;
    // Copied because a callback may cancel its own registration, which destroys the stored
    // function while it is still running.
    IpInterfaceChangeCallback on_interface = it->second.on_interface;
    RouteChangeCallback on_route = it->second.on_route;
    delivering_ = event.target;
    ++delivered_;
    // Released so that the callback can call back into the stack and other threads can go on. From
    // here until the lock is taken again, only the local copies are used.
    lock.unlock();
    if (on_interface)
      on_interface(event.interface_row ? &*event.interface_row : nullptr, event.type);
    // The pointer leads into the local event, which ends with this pass of the loop, so a callback
    // must copy what it wants to keep.
    if (on_route) on_route(event.route_row ? &*event.route_row : nullptr, event.type);
    lock.lock();
    // Cleared under the lock and then announced, which lets a waiting cancel or
    // WaitForNotifications continue.
    delivering_ = 0;
    events_changed_.notify_all();
  }
}

}  // namespace orvel::platform::sim
