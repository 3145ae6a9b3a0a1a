#include "platform/system/registry.h"

#include <windows.h>

#include "base/utf.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform {
namespace {

class Win32RegistryKey final : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }

  Result<RegistryValue> QueryValue(std::string_view name) override {
    const std::wstring value_name = win32::ToWide(name);
    RegistryValue value;
    DWORD type = 0;
    DWORD size = 0;
    // The size may change between the calls; ask again while it grows.
    for (;;) {
      LSTATUS rc = RegQueryValueExW(key_, value_name.c_str(), nullptr, &type, nullptr, &size);
      if (rc != ERROR_SUCCESS) return Error::FromWindows(static_cast<uint32_t>(rc));
      value.data.resize(size);
      rc = RegQueryValueExW(key_, value_name.c_str(), nullptr, &type,
                            value.data.empty() ? nullptr : value.data.data(), &size);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) return Error::FromWindows(static_cast<uint32_t>(rc));
      value.data.resize(size);
      value.type = type;
      return value;
    }
  }

  Status SetValue(std::string_view name, const RegistryValue& value) override {
    const LSTATUS rc = RegSetValueExW(key_, win32::ToWide(name).c_str(), 0, value.type,
                                      value.data.empty() ? nullptr : value.data.data(),
                                      static_cast<DWORD>(value.data.size()));
    if (rc != ERROR_SUCCESS) return Error::FromWindows(static_cast<uint32_t>(rc));
    return Ok();
  }

 private:
  HKEY key_;
};

class Win32Registry final : public Registry {
 public:
  Result<std::unique_ptr<RegistryKey>> OpenKey(RegistryRoot root, std::string_view path,
                                               uint32_t access) override {
    HKEY parent = root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key = nullptr;
    const LSTATUS rc = RegOpenKeyExW(parent, win32::ToWide(path).c_str(), 0, access, &key);
    if (rc != ERROR_SUCCESS) return Error::FromWindows(static_cast<uint32_t>(rc));
    return std::unique_ptr<RegistryKey>(new Win32RegistryKey(key));
  }
};

}  // namespace

Registry& SystemRegistry() {
  static Win32Registry registry;
  return registry;
}

}  // namespace orvel::platform
