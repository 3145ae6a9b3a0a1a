#include "standins/system/dns_client_registry.h"

#include <windows.h>

#include <optional>

#include "base/utf.h"
#include "standins/system/system_messages.h"

namespace orvel::standin {
namespace {

std::wstring interfaceKey(uint16_t family, const platform::InterfaceGuid& guid) {
  const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\") +
                           (family == platform::kAfInet ? "Tcpip" : "Tcpip6") +
                           "\\Parameters\\Interfaces\\" + GuidText(guid);
  return std::wstring(path.begin(), path.end());
}

std::optional<std::string> readText(const std::wstring& key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::u16string text(size / sizeof(char16_t) + 1, u'\0');
  size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
  return Utf16ToUtf8(text);
}

}  // namespace

void CreateInterfaceKeys(const platform::InterfaceGuid& guid) {
  for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, interfaceKey(family, guid).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegCloseKey(key);
    }
  }
}

std::string ApplyRegistryDns(SystemState& s) {
  std::string applied;
  for (const auto& [luid, owner] : s.adapter_owners) {
    auto guid = s.stack.ConvertInterfaceLuidToGuid(luid);
    if (!guid.ok()) continue;
    for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
      const std::wstring key = interfaceKey(family, *guid);
      const auto servers = readText(key, L"NameServer");
      const auto search = readText(key, L"SearchList");
      if (!servers && !search) continue;
      platform::DnsInterfaceSettings settings;
      settings.version = 1;
      if (family == platform::kAfInet6) settings.flags |= platform::kDnsSettingIpv6;
      if (servers) {
        settings.flags |= platform::kDnsSettingNameServer;
        settings.name_server = *servers;
      }
      if (search) {
        settings.flags |= platform::kDnsSettingSearchList;
        settings.search_list = *search;
      }
      const orvel::Status set = s.stack.SetInterfaceDnsSettings(*guid, settings);
      if (!applied.empty()) applied += "; ";
      applied += GuidText(*guid) + (family == platform::kAfInet ? " v4" : " v6") +
                 " servers=" + servers.value_or("(none)") + " search=" + search.value_or("(none)") +
                 (set.ok() ? "" : " failed: " + set.error().Message());
    }
  }
  return applied.empty() ? "nothing in the registry" : applied;
}

}  // namespace orvel::standin
