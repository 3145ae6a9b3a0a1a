// The host has no IP Helper. Host programs that configure an interface run
// against the simulated stack instead; this one reports every call as not
// supported.
#include "platform/net/ip_helper.h"
#include "platform/posix/posix_errors.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

// Holds no state and ignores its arguments: each call that returns a Status or a Result gives the
// error from posix::NotSupported(), which converts to both types. The port's methods are pure
// virtual, so a method added to IpHelper must be added here too, or SystemIpHelper below stops
// compiling.
class UnsupportedIpHelper final : public IpHelper {
 public:
  Result<std::vector<RouteRow>> GetIpForwardTable2(uint16_t) override {
    return posix::NotSupported();
  }
  // A bare row has no room for an error, so the Initialize calls return the struct's own defaults.
  // These differ from what the simulated stack fills in: the lifetimes are 0, not
  // kInfiniteLifetime.
  RouteRow InitializeIpForwardEntry() override { return {}; }
  Status CreateIpForwardEntry2(const RouteRow&) override { return posix::NotSupported(); }
  Status DeleteIpForwardEntry2(const RouteRow&) override { return posix::NotSupported(); }
  Result<std::vector<UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t) override {
    return posix::NotSupported();
  }
  UnicastAddressRow InitializeUnicastIpAddressEntry() override { return {}; }
  Status CreateUnicastIpAddressEntry(const UnicastAddressRow&) override {
    return posix::NotSupported();
  }
  Status DeleteUnicastIpAddressEntry(const UnicastAddressRow&) override {
    return posix::NotSupported();
  }
  IpInterfaceRow InitializeIpInterfaceEntry() override { return {}; }
  Result<IpInterfaceRow> GetIpInterfaceEntry(const IpInterfaceRow&) override {
    return posix::NotSupported();
  }
  Status SetIpInterfaceEntry(const IpInterfaceRow&) override { return posix::NotSupported(); }
  Result<InterfaceRow> GetIfEntry2(uint64_t) override { return posix::NotSupported(); }
  Result<std::vector<InterfaceRow>> GetIfTable2() override { return posix::NotSupported(); }
  Result<uint64_t> ConvertInterfaceAliasToLuid(const std::string&) override {
    return posix::NotSupported();
  }
  Result<std::vector<AdapterAddresses>> GetAdaptersAddresses(uint16_t, uint32_t) override {
    return posix::NotSupported();
  }
  Result<InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t) override {
    return posix::NotSupported();
  }
  Status SetInterfaceDnsSettings(const InterfaceGuid&, const DnsInterfaceSettings&) override {
    return posix::NotSupported();
  }
  Result<DnsInterfaceSettings> GetInterfaceDnsSettings(const InterfaceGuid&, uint64_t) override {
    return posix::NotSupported();
  }
  // The callback is destroyed on return without having run, and no handle comes back, so the
  // caller has nothing to cancel.
  Result<NotificationHandle> NotifyIpInterfaceChange(uint16_t, IpInterfaceChangeCallback) override {
    return posix::NotSupported();
  }
  Result<NotificationHandle> NotifyRouteChange2(uint16_t, RouteChangeCallback) override {
    return posix::NotSupported();
  }
  Status CancelMibChangeNotify2(NotificationHandle) override { return posix::NotSupported(); }
};

}  // namespace

IpHelper& SystemIpHelper() {
  // Built on the first call, which C++ makes thread-safe for a local static. One object can serve
  // every caller because it keeps no state.
  static UnsupportedIpHelper helper;
  return helper;
}

}  // namespace orvel::platform
