// The Windows registry: open a key, read a value, write a value.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/windows_errors.h"

namespace orvel::platform {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyWow64_64Key = 0x0100;

inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

struct RegistryValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;  // as stored (texts are UTF-16 LE)
};

// An open key; closed (RegCloseKey) when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // RegQueryValueExW: the value's type and data.
  virtual Result<RegistryValue> QueryValue(std::string_view name) = 0;
  // RegSetValueExW: stores `value` (its type and data as given). Keys that
  // cannot be written answer ERROR_ACCESS_DENIED, as a key opened without
  // KEY_SET_VALUE does.
  virtual Status SetValue(std::string_view name, const RegistryValue& value);
};

class Registry {
 public:
  virtual ~Registry() = default;
  // RegOpenKeyExW with `access` (KEY_* rights and view flags).
  virtual Result<std::unique_ptr<RegistryKey>> OpenKey(RegistryRoot root, std::string_view path,
                                                       uint32_t access) = 0;
};

// The system's registry; on the host an empty one. Lives for the process.
Registry& SystemRegistry();

}  // namespace orvel::platform
