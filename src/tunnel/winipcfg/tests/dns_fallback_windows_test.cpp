// The registry half of the DNS settings under Wine: on a system without
// SetInterfaceDnsSettings the servers and search domains go to the
// interface's key under Tcpip\Parameters\Interfaces.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/net/ip_helper.h"
#include "platform/service/service_control.h"
#include "platform/system/registry.h"
#include "tunnel/deterministic_guid.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::platform::win32 {
namespace {

// An IP Helper whose system has no SetInterfaceDnsSettings.
class OldSystem final : public IpHelper {
 public:
  // Calls that the DNS path should not need fail with ERROR_NOT_SUPPORTED, so a SetDNS that came
  // to depend on one of them would fail the test instead of passing on made-up data.
  Result<std::vector<RouteRow>> GetIpForwardTable2(uint16_t) override { return fail(); }
  RouteRow InitializeIpForwardEntry() override { return {}; }
  Status CreateIpForwardEntry2(const RouteRow&) override { return fail(); }
  Status DeleteIpForwardEntry2(const RouteRow&) override { return fail(); }
  Result<std::vector<UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t) override {
    return fail();
  }
  UnicastAddressRow InitializeUnicastIpAddressEntry() override { return {}; }
  Status CreateUnicastIpAddressEntry(const UnicastAddressRow&) override { return fail(); }
  Status DeleteUnicastIpAddressEntry(const UnicastAddressRow&) override { return fail(); }
  IpInterfaceRow InitializeIpInterfaceEntry() override { return {}; }
  Result<IpInterfaceRow> GetIpInterfaceEntry(const IpInterfaceRow&) override { return fail(); }
  Status SetIpInterfaceEntry(const IpInterfaceRow&) override { return fail(); }
  Result<InterfaceRow> GetIfEntry2(uint64_t) override { return fail(); }
  Result<std::vector<InterfaceRow>> GetIfTable2() override { return fail(); }
  Result<uint64_t> ConvertInterfaceAliasToLuid(const std::string&) override { return fail(); }
  Result<std::vector<AdapterAddresses>> GetAdaptersAddresses(uint16_t, uint32_t) override {
    return fail();
  }
  // Ignores the LUID and returns the fixed bytes 0xa0 to 0xaf. The test can therefore ask with
  // LUID 0 and still build the key that SetDNS derives for LUID 1.
  Result<InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t) override {
    InterfaceGuid g;
    for (uint8_t i = 0; i < 16; ++i) g.bytes[i] = static_cast<uint8_t>(0xa0 + i);
    return g;
  }
  // ERROR_PROC_NOT_FOUND, unlike the error of the other calls, reports a function the system
  // lacks; this is what sends SetDNS to the registry.
  Status SetInterfaceDnsSettings(const InterfaceGuid&, const DnsInterfaceSettings&) override {
    return Error::FromWindows(ERROR_PROC_NOT_FOUND);
  }
  Result<DnsInterfaceSettings> GetInterfaceDnsSettings(const InterfaceGuid&, uint64_t) override {
    return Error::FromWindows(ERROR_PROC_NOT_FOUND);
  }
  Result<NotificationHandle> NotifyIpInterfaceChange(uint16_t, IpInterfaceChangeCallback) override {
    return fail();
  }
  Result<NotificationHandle> NotifyRouteChange2(uint16_t, RouteChangeCallback) override {
    return fail();
  }
  Status CancelMibChangeNotify2(NotificationHandle) override { return fail(); }

 private:
  static Error fail() { return Error::FromWindows(ERROR_NOT_SUPPORTED); }
};

TEST(IpHelperWine, DnsOnOldSystemsGoesToTheInterfaceRegistryKey) {
  OldSystem old;
  const InterfaceGuid guid = *old.ConvertInterfaceLuidToGuid(0);
  // The two GUID types are distinct, so the bytes are copied over to let GuidString format them.
  AdapterGuid as_adapter;
  as_adapter.bytes = guid.bytes;
  const std::wstring key =
      L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + [&] {
        // Widening character by character is enough because GUID text is plain ASCII.
        const std::string g = tunnel::GuidString(as_adapter);
        return std::wstring(g.begin(), g.end());
      }();
  HKEY created = nullptr;
  // The key has to exist before SetDNS runs, which opens it but does not create it, as the IPv6
  // call at the end shows. Writing under HKEY_LOCAL_MACHINE needs administrator rights on Windows.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(created);

  const winipcfg::DnsFallback fallback{&SystemRegistry(), &SystemServiceControl()};
  Status s =
      winipcfg::SetDNS(old, fallback, 1, kAfInet,
                       {*conf::IPAddress::Parse("10.64.0.1"), *conf::IPAddress::Parse("fd00::1"),
                        *conf::IPAddress::Parse("10.64.0.2")},
                       {"corp.example", "lab.example"});
  ASSERT_TRUE(s.ok()) << s.error().Message();

  auto read = [&](const wchar_t* name) {
    wchar_t buffer[256] = {};
    // The size is in bytes, not characters, and RegGetValueW overwrites it, so each read starts
    // from a fresh value.
    DWORD size = sizeof buffer;
    DWORD type = 0;
    // RRF_RT_ANY accepts every type, which leaves the REG_SZ check below to report a value written
    // with the wrong one.
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY, &type, buffer, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(buffer);
  };
  EXPECT_EQ(read(L"NameServer"), L"10.64.0.1,10.64.0.2");
  EXPECT_EQ(read(L"SearchList"), L"corp.example,lab.example");
  // Removes the key that this test created in the real registry, once its values have been read.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());

  // The IPv6 key does not exist.
  Status missing = winipcfg::SetDNS(old, fallback, 1, kAfInet6, {}, {});
  ASSERT_FALSE(missing.ok());
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // system's own error text open. Empty lists fail too, since clearing the settings also has to
  // open the key.
  EXPECT_EQ(missing.error().Message().rfind("opening interface registry key: ", 0), 0u);
}

}  // namespace
}  // namespace orvel::platform::win32
