// An IP Helper that passes every call to another one. Decorators derive from
// it and override only what they change: one of the calls, or the two hooks
// every call passes through (to stop a task at an exact point, to time the
// calls, to wait after each write).
#pragma once

#include <type_traits>
#include <utility>

#include "platform/net/ip_helper.h"

namespace orvel::platform {

class ForwardingIpHelper : public IpHelper {
 public:
  // The inner helper is borrowed, not owned, so it must outlive this object. Since this class is
  // itself an IpHelper, decorators can be stacked, and the outermost one's Before runs first and
  // its After last.
  explicit ForwardingIpHelper(IpHelper& inner) : inner_(inner) {}

  Result<std::vector<RouteRow>> GetIpForwardTable2(uint16_t family) override {
    return forward(IpHelperCall::kGetIpForwardTable2, 0, family,
                   [&] { return inner_.GetIpForwardTable2(family); });
  }
  RouteRow InitializeIpForwardEntry() override {
    return forward(IpHelperCall::kInitializeIpForwardEntry, 0, 0,
                   [&] { return inner_.InitializeIpForwardEntry(); });
  }
  Status CreateIpForwardEntry2(const RouteRow& row) override {
    return forward(IpHelperCall::kCreateIpForwardEntry2, row.interface_luid,
                   row.destination.prefix.family,
                   [&] { return inner_.CreateIpForwardEntry2(row); });
  }
  Status DeleteIpForwardEntry2(const RouteRow& row) override {
    return forward(IpHelperCall::kDeleteIpForwardEntry2, row.interface_luid,
                   row.destination.prefix.family,
                   [&] { return inner_.DeleteIpForwardEntry2(row); });
  }
  Result<std::vector<UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t family) override {
    return forward(IpHelperCall::kGetUnicastIpAddressTable, 0, family,
                   [&] { return inner_.GetUnicastIpAddressTable(family); });
  }
  UnicastAddressRow InitializeUnicastIpAddressEntry() override {
    return forward(IpHelperCall::kInitializeUnicastIpAddressEntry, 0, 0,
                   [&] { return inner_.InitializeUnicastIpAddressEntry(); });
  }
  Status CreateUnicastIpAddressEntry(const UnicastAddressRow& row) override {
    return forward(IpHelperCall::kCreateUnicastIpAddressEntry, row.interface_luid,
                   row.address.family, [&] { return inner_.CreateUnicastIpAddressEntry(row); });
  }
  Status DeleteUnicastIpAddressEntry(const UnicastAddressRow& row) override {
    return forward(IpHelperCall::kDeleteUnicastIpAddressEntry, row.interface_luid,
                   row.address.family, [&] { return inner_.DeleteUnicastIpAddressEntry(row); });
  }
  IpInterfaceRow InitializeIpInterfaceEntry() override {
    return forward(IpHelperCall::kInitializeIpInterfaceEntry, 0, 0,
                   [&] { return inner_.InitializeIpInterfaceEntry(); });
  }
  Result<IpInterfaceRow> GetIpInterfaceEntry(const IpInterfaceRow& key) override {
    return forward(IpHelperCall::kGetIpInterfaceEntry, key.interface_luid, key.family,
                   [&] { return inner_.GetIpInterfaceEntry(key); });
  }
  Status SetIpInterfaceEntry(const IpInterfaceRow& row) override {
    return forward(IpHelperCall::kSetIpInterfaceEntry, row.interface_luid, row.family,
                   [&] { return inner_.SetIpInterfaceEntry(row); });
  }
  Result<InterfaceRow> GetIfEntry2(uint64_t luid) override {
    return forward(IpHelperCall::kGetIfEntry2, luid, 0, [&] { return inner_.GetIfEntry2(luid); });
  }
  Result<std::vector<InterfaceRow>> GetIfTable2() override {
    return forward(IpHelperCall::kGetIfTable2, 0, 0, [&] { return inner_.GetIfTable2(); });
  }
  Result<uint64_t> ConvertInterfaceAliasToLuid(const std::string& alias) override {
    return forward(IpHelperCall::kConvertInterfaceAliasToLuid, 0, 0,
                   [&] { return inner_.ConvertInterfaceAliasToLuid(alias); });
  }
  Result<std::vector<AdapterAddresses>> GetAdaptersAddresses(uint16_t family,
                                                             uint32_t flags) override {
    return forward(IpHelperCall::kGetAdaptersAddresses, 0, family,
                   [&] { return inner_.GetAdaptersAddresses(family, flags); });
  }
  Result<InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t luid) override {
    return forward(IpHelperCall::kConvertInterfaceLuidToGuid, luid, 0,
                   [&] { return inner_.ConvertInterfaceLuidToGuid(luid); });
  }
  Status SetInterfaceDnsSettings(const InterfaceGuid& guid,
                                 const DnsInterfaceSettings& settings) override {
    return forward(IpHelperCall::kSetInterfaceDnsSettings, 0, 0,
                   [&] { return inner_.SetInterfaceDnsSettings(guid, settings); });
  }
  Result<DnsInterfaceSettings> GetInterfaceDnsSettings(const InterfaceGuid& guid,
                                                       uint64_t flags) override {
    return forward(IpHelperCall::kGetInterfaceDnsSettings, 0,
                   (flags & kDnsSettingIpv6) != 0 ? kAfInet6 : kAfInet,
                   [&] { return inner_.GetInterfaceDnsSettings(guid, flags); });
  }
  Result<NotificationHandle> NotifyIpInterfaceChange(uint16_t family,
                                                     IpInterfaceChangeCallback callback) override {
    return forward(IpHelperCall::kNotifyIpInterfaceChange, 0, family,
                   [&] { return inner_.NotifyIpInterfaceChange(family, std::move(callback)); });
  }
  Result<NotificationHandle> NotifyRouteChange2(uint16_t family,
                                                RouteChangeCallback callback) override {
    return forward(IpHelperCall::kNotifyRouteChange2, 0, family,
                   [&] { return inner_.NotifyRouteChange2(family, std::move(callback)); });
  }
  Status CancelMibChangeNotify2(NotificationHandle handle) override {
    return forward(IpHelperCall::kCancelMibChangeNotify2, 0, 0,
                   [&] { return inner_.CancelMibChangeNotify2(handle); });
  }

 protected:
  // Before each call: which call it is and, for a call about one row or one
  // interface, that row's LUID and family (0 where the call names none).
  virtual void Before(IpHelperCall /*call*/, uint64_t /*luid*/, uint16_t /*family*/) {}
  // After each call has returned from the inner helper, before it returns
  // to the caller.
  virtual void After(IpHelperCall /*call*/) {}

 private:
  template <typename Call>
  std::invoke_result_t<Call&> forward(IpHelperCall call, uint64_t luid, uint16_t family,
                                      Call&& made) {
    Before(call, luid, family);
    auto result = made();
    After(call);
    return result;
  }

  IpHelper& inner_;
};

}  // namespace orvel::platform
