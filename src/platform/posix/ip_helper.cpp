// The host has no IP Helper. Host programs that configure an interface run
// against the simulated stack instead; this one reports every call as not
// supported.
#include "platform/ip_helper.h"

namespace orvel::platform {
namespace {

// The number of Windows' ERROR_NOT_SUPPORTED, so portable callers can compare against the same
// code on both systems.
constexpr uint32_t kErrorNotSupported = 50;

// One helper serves all the failing methods, because an Error converts to Status as well as to any
// Result type.
Error notSupported() { return Error::FromWindows(kErrorNotSupported); }

// Holds no state and ignores its arguments, so a single shared instance is enough and concurrent
// calls have no data to race on.
class UnsupportedIpHelper final : public IpHelper {
 public:
  Result<std::vector<RouteRow>> GetIpForwardTable2(uint16_t) override { return notSupported(); }
  // The Initialize calls return a plain row and have no way to report an error. A caller that
  // begins with one learns that nothing is supported only from the next call that returns a Status
  // or Result.
  RouteRow InitializeIpForwardEntry() override { return {}; }
  Status CreateIpForwardEntry2(const RouteRow&) override { return notSupported(); }
  Status DeleteIpForwardEntry2(const RouteRow&) override { return notSupported(); }
  Result<std::vector<UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t) override {
    return notSupported();
  }
  UnicastAddressRow InitializeUnicastIpAddressEntry() override { return {}; }
  Status CreateUnicastIpAddressEntry(const UnicastAddressRow&) override { return notSupported(); }
  Status DeleteUnicastIpAddressEntry(const UnicastAddressRow&) override { return notSupported(); }
  IpInterfaceRow InitializeIpInterfaceEntry() override { return {}; }
  Result<IpInterfaceRow> GetIpInterfaceEntry(const IpInterfaceRow&) override {
    return notSupported();
  }
  Status SetIpInterfaceEntry(const IpInterfaceRow&) override { return notSupported(); }
  Result<InterfaceRow> GetIfEntry2(uint64_t) override { return notSupported(); }
  Result<std::vector<AdapterAddresses>> GetAdaptersAddresses(uint16_t, uint32_t) override {
    return notSupported();
  }
  Result<InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t) override { return notSupported(); }
  Status SetInterfaceDnsSettings(const InterfaceGuid&, const DnsInterfaceSettings&) override {
    return notSupported();
  }
  // The callback is dropped, neither stored nor run, so a caller must not wait for a first
  // notification.
  Result<NotificationHandle> NotifyIpInterfaceChange(uint16_t, IpInterfaceChangeCallback) override {
    return notSupported();
  }
  Result<NotificationHandle> NotifyRouteChange2(uint16_t, RouteChangeCallback) override {
    return notSupported();
  }
  Status CancelMibChangeNotify2(NotificationHandle) override { return notSupported(); }
};

}  // namespace

// The instance is built on the first call, which C++ makes thread-safe, and every caller shares
// it.
IpHelper& SystemIpHelper() {
  static UnsupportedIpHelper helper;
  return helper;
}

}  // namespace orvel::platform
