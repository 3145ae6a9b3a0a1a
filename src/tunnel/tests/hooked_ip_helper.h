// An IP Helper that passes every call to another one after running a hook
// with the call's name and, for the interface-row calls, the row's LUID and
// family. Tests use the hook to stop a task at an exact point of its work.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "platform/ip_helper.h"

namespace orvel::tunnel::testing {

// Lets a test watch or hold a task just before it makes an IP Helper call. A hooked method first
// goes through before(), which runs the hook on the calling thread and waits for it to return,
// then passes its arguments on and returns the inner result as it is. The hook returns nothing, so
// it can delay a call but not replace its result. The row initialisers and the change-notification
// calls skip the hook.
class HookedIpHelper final : public platform::IpHelper {
 public:
  using Hook = std::function<void(std::string_view call, uint64_t luid, uint16_t family)>;

  // Keeps only a reference, so the inner helper must outlive this object.
  explicit HookedIpHelper(platform::IpHelper& inner) : inner_(inner) {}

  // Set before the helper is in use by other tasks.
  Hook hook;

  Result<std::vector<platform::RouteRow>> GetIpForwardTable2(uint16_t family) override {
    // A table read covers all interfaces, so there is no single LUID to report and the hook gets
    // 0.
    before("GetIpForwardTable2", 0, family);
    return inner_.GetIpForwardTable2(family);
  }
  platform::RouteRow InitializeIpForwardEntry() override {
    return inner_.InitializeIpForwardEntry();
  }
  Status CreateIpForwardEntry2(const platform::RouteRow& row) override {
    before("CreateIpForwardEntry2", row.interface_luid, row.destination.prefix.family);
    return inner_.CreateIpForwardEntry2(row);
  }
  Status DeleteIpForwardEntry2(const platform::RouteRow& row) override {
    before("DeleteIpForwardEntry2", row.interface_luid, row.destination.prefix.family);
    return inner_.DeleteIpForwardEntry2(row);
  }
  Result<std::vector<platform::UnicastAddressRow>> GetUnicastIpAddressTable(
      uint16_t family) override {
    before("GetUnicastIpAddressTable", 0, family);
    return inner_.GetUnicastIpAddressTable(family);
  }
  platform::UnicastAddressRow InitializeUnicastIpAddressEntry() override {
    return inner_.InitializeUnicastIpAddressEntry();
  }
  Status CreateUnicastIpAddressEntry(const platform::UnicastAddressRow& row) override {
    before("CreateUnicastIpAddressEntry", row.interface_luid, row.address.family);
    return inner_.CreateUnicastIpAddressEntry(row);
  }
  Status DeleteUnicastIpAddressEntry(const platform::UnicastAddressRow& row) override {
    before("DeleteUnicastIpAddressEntry", row.interface_luid, row.address.family);
    return inner_.DeleteUnicastIpAddressEntry(row);
  }
  platform::IpInterfaceRow InitializeIpInterfaceEntry() override {
    return inner_.InitializeIpInterfaceEntry();
  }
  Result<platform::IpInterfaceRow> GetIpInterfaceEntry(
      const platform::IpInterfaceRow& key) override {
    // The key names the row to read, so the hook knows the interface and family before the lookup,
    // even if the lookup then fails.
    before("GetIpInterfaceEntry", key.interface_luid, key.family);
    return inner_.GetIpInterfaceEntry(key);
  }
  Status SetIpInterfaceEntry(const platform::IpInterfaceRow& row) override {
    before("SetIpInterfaceEntry", row.interface_luid, row.family);
    return inner_.SetIpInterfaceEntry(row);
  }
  Result<platform::InterfaceRow> GetIfEntry2(uint64_t luid) override {
    // This row describes the interface as a whole rather than one protocol on it, so the family is
    // 0.
    before("GetIfEntry2", luid, 0);
    return inner_.GetIfEntry2(luid);
  }
  Result<std::vector<platform::AdapterAddresses>> GetAdaptersAddresses(uint16_t family,
                                                                       uint32_t flags) override {
    before("GetAdaptersAddresses", 0, family);
    return inner_.GetAdaptersAddresses(family, flags);
  }
  Result<platform::InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t luid) override {
    before("ConvertInterfaceLuidToGuid", luid, 0);
    return inner_.ConvertInterfaceLuidToGuid(luid);
  }
  Status SetInterfaceDnsSettings(const platform::InterfaceGuid& guid,
                                 const platform::DnsInterfaceSettings& settings) override {
    // The interface is named by GUID here, so the hook gets 0 for both numbers and can recognise
    // this call only by its name.
    before("SetInterfaceDnsSettings", 0, 0);
    return inner_.SetInterfaceDnsSettings(guid, settings);
  }
  Result<platform::NotificationHandle> NotifyIpInterfaceChange(
      uint16_t family, platform::IpInterfaceChangeCallback callback) override {
    // The callback goes straight to the inner helper, so notifications arrive without passing the
    // hook.
    return inner_.NotifyIpInterfaceChange(family, std::move(callback));
  }
  Result<platform::NotificationHandle> NotifyRouteChange2(
      uint16_t family, platform::RouteChangeCallback callback) override {
    return inner_.NotifyRouteChange2(family, std::move(callback));
  }
  Status CancelMibChangeNotify2(platform::NotificationHandle handle) override {
    // The handle came unchanged from the inner helper at registration, so it can be cancelled
    // there directly.
    return inner_.CancelMibChangeNotify2(handle);
  }

 private:
  void before(std::string_view call, uint64_t luid, uint16_t family) {
    // Calling an empty std::function would throw, so with no hook set the call just passes
    // through. No lock is held, so a hook reached from several tasks must guard its own state.
    if (hook) hook(call, luid, family);
  }

  platform::IpHelper& inner_;
};

}  // namespace orvel::tunnel::testing
