/*
 * Opens and accesses keys of the Windows registry. OpenKey turns the root into a predefined handle
 * and moves the opened key into an object that owns it, so the handle lives as long as that
 * object. Names are converted to UTF-16 on the way in, while value data passes through as raw
 * bytes with its type.
 */
#include "platform/system/registry.h"

#include <windows.h>

#include <utility>

#include "platform/buffer_tries.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform {
namespace {

class Win32RegistryKey final : public RegistryKey {
 public:
  explicit Win32RegistryKey(win32::UniqueRegistryKey key) : key_(std::move(key)) {}

  Result<RegistryValue> QueryValue(std::string_view name) override {
    const std::wstring value_name = win32::ToWide(name);
    RegistryValue value;
    DWORD type = 0;
    DWORD size = 0;
    // The size may change between the calls; ask again while it grows.
    const LSTATUS rc = RetryWhileTooSmall(kBufferTries, LSTATUS{ERROR_MORE_DATA}, [&] {
      // Every try starts by asking for the current size with no data buffer, so a value that grew
      // since the last try gets a larger buffer.
      const LSTATUS asked =
          RegQueryValueExW(key_.Get(), value_name.c_str(), nullptr, &type, nullptr, &size);
      // A missing value or other failure leaves here and is not retried, since only
      // ERROR_MORE_DATA repeats the loop.
      if (asked != ERROR_SUCCESS) return asked;
      value.data.resize(size);
      return RegQueryValueExW(key_.Get(), value_name.c_str(), nullptr, &type,
                              value.data.empty() ? nullptr : value.data.data(), &size);
    });
    if (rc != ERROR_SUCCESS) return Error::FromWindows(static_cast<uint32_t>(rc));
    // The value may have shrunk between the two calls: if 12 bytes were announced and 8 read, the
    // last 4 are dropped.
    value.data.resize(size);
    value.type = type;
    return value;
  }

  Status SetValue(std::string_view name, const RegistryValue& value) override {
    // The bytes are written as given, so a string value must already include its UTF-16
    // terminator.
    const LSTATUS rc = RegSetValueExW(key_.Get(), win32::ToWide(name).c_str(), 0, value.type,
                                      value.data.empty() ? nullptr : value.data.data(),
                                      static_cast<DWORD>(value.data.size()));
    if (rc != ERROR_SUCCESS) return Error::FromWindows(static_cast<uint32_t>(rc));
    return Ok();
  }

 private:
  win32::UniqueRegistryKey key_;
};

class Win32Registry final : public Registry {
 public:
  Result<std::unique_ptr<RegistryKey>> OpenKey(RegistryRoot root, std::string_view path,
                                               uint32_t access) override {
    HKEY parent = root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    win32::UniqueRegistryKey key;
    const LSTATUS rc = RegOpenKeyExW(parent, win32::ToWide(path).c_str(), 0, access, key.Put());
    if (rc != ERROR_SUCCESS) return Error::FromWindows(static_cast<uint32_t>(rc));
    return std::unique_ptr<RegistryKey>(new Win32RegistryKey(std::move(key)));
  }
};

}  // namespace

Registry& SystemRegistry() {
  static Win32Registry registry;
  return registry;
}

}  // namespace orvel::platform
