// An in-memory registry for tests. Keys are matched without regard to ASCII
// case, as Windows does; every open is recorded with its access mask.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/call_faults.h"
#include "platform/system/registry.h"

namespace orvel::platform::sim {

class MemoryRegistry final : public Registry {
 public:
  void CreateKey(RegistryRoot root, std::string_view path);
  void SetValue(RegistryRoot root, std::string_view path, std::string_view name, uint32_t type,
                std::vector<uint8_t> data);
  void SetDword(RegistryRoot root, std::string_view path, std::string_view name, uint32_t value);
  void SetQword(RegistryRoot root, std::string_view path, std::string_view name, uint64_t value);
  void SetString(RegistryRoot root, std::string_view path, std::string_view name,
                 std::string_view value);

  Result<std::unique_ptr<RegistryKey>> OpenKey(RegistryRoot root, std::string_view path,
                                               uint32_t access) override;

  // A value as stored, or nothing.
  std::optional<RegistryValue> Value(RegistryRoot root, std::string_view path,
                                     std::string_view name);

  struct Open {
    RegistryRoot root;
    std::string path;
    uint32_t access;
  };
  std::vector<Open> Opens();

  // With faults, each open and query is recorded there and can be failed
  // (set before the first call).
  CallFaults* faults = nullptr;

 private:
  using Values = std::map<std::string, RegistryValue>;
  static std::string keyName(RegistryRoot root, std::string_view path);
  friend class MemoryRegistryKey;

  std::mutex mutex_;
  std::map<std::string, Values> keys_;
  std::vector<Open> opens_;
};

}  // namespace orvel::platform::sim
