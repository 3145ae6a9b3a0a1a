/*
 * Keeps registry keys in a map from a normalized name to their values. The setters fill it
 * directly, while OpenKey returns a handle that remembers only the name and access mask and looks
 * the key up again on each call, so handles to one key see each other's writes. The registry's
 * mutex guards the maps and the list of opens; injected faults are checked before it is taken.
 */
#include "platform/system/sim/registry.h"

#include "base/utf.h"
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

// Folds only A to Z and leaves other bytes alone, so UTF-8 sequences pass through unchanged.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Refers to the registry without owning it, so the registry must outlive its open keys.
class MemoryRegistryKey final : public RegistryKey {
 public:
  MemoryRegistryKey(MemoryRegistry& registry, std::string key, uint32_t access)
      : registry_(registry), key_(std::move(key)), access_(access) {}

  // A missing key and a missing value give the same file-not-found error. The access mask is not
  // consulted here, only in SetValue.
  Result<RegistryValue> QueryValue(std::string_view name) override {
    if (registry_.faults != nullptr) {
      const std::string call = "RegQueryValueExW(" + std::string(name) + ")";
      if (auto injected = registry_.faults->Enter(call)) return *injected;
    }
    std::lock_guard<std::mutex> lock(registry_.mutex_);
    auto key = registry_.keys_.find(key_);
    if (key == registry_.keys_.end()) return Error::FromWindows(kErrorFileNotFound);
    auto value = key->second.find(lowerAscii(name));
    if (value == key->second.end()) return Error::FromWindows(kErrorFileNotFound);
    return value->second;
  }

  Status SetValue(std::string_view name, const RegistryValue& value) override {
    // Access is checked first, so a handle opened without kKeySetValue is refused even if its key
    // is gone.
    if ((access_ & kKeySetValue) == 0) return Error::FromWindows(kErrorAccessDenied);
    std::lock_guard<std::mutex> lock(registry_.mutex_);
    auto key = registry_.keys_.find(key_);
    // A key deleted while open: Windows answers ERROR_KEY_DELETED.
    if (key == registry_.keys_.end()) return Error::FromWindows(kErrorKeyDeleted);
    key->second[lowerAscii(name)] = value;
    return Ok();
  }

 private:
  MemoryRegistry& registry_;
  std::string key_;
  uint32_t access_;
};

// The root becomes a prefix, so equal paths under the two roots stay apart: "Software\Test" under
// kLocalMachine becomes "hklm\software\test".
std::string MemoryRegistry::keyName(RegistryRoot root, std::string_view path) {
  return (root == RegistryRoot::kLocalMachine ? "hklm\\" : "hkcu\\") + lowerAscii(path);
}

void MemoryRegistry::CreateKey(RegistryRoot root, std::string_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Indexing adds an empty key, or leaves an existing one with its values. Parent keys are not
  // added.
  keys_[keyName(root, path)];
}

void MemoryRegistry::SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                              uint32_t type, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates the key if needed and replaces a value whose name differs only in ASCII case.
  keys_[keyName(root, path)][lowerAscii(name)] = RegistryValue{type, std::move(data)};
}

void MemoryRegistry::SetDword(RegistryRoot root, std::string_view path, std::string_view name,
                              uint32_t value) {
  std::vector<uint8_t> data(4);
  // Low byte first: 0x12345678 is stored as 78 56 34 12. The mutex is not held here because
  // SetValue takes it and it is not recursive.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
  SetValue(root, path, name, kRegDword, std::move(data));
}

void MemoryRegistry::SetQword(RegistryRoot root, std::string_view path, std::string_view name,
                              uint64_t value) {
  std::vector<uint8_t> data(8);
  for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
  SetValue(root, path, name, kRegQword, std::move(data));
}

void MemoryRegistry::SetString(RegistryRoot root, std::string_view path, std::string_view name,
                               std::string_view value) {
  std::u16string wide = Utf8ToUtf16(value);
  std::vector<uint8_t> data;
  for (char16_t c : wide) {
    data.push_back(static_cast<uint8_t>(c));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  // The UTF-16 terminator is part of the stored data: "A" becomes 41 00 00 00, and an empty string
  // is two zero bytes.
  data.push_back(0);
  data.push_back(0);
  SetValue(root, path, name, kRegSz, std::move(data));
}

Result<std::unique_ptr<RegistryKey>> MemoryRegistry::OpenKey(RegistryRoot root,
                                                             std::string_view path,
                                                             uint32_t access) {
  if (faults != nullptr) {
    if (auto injected = faults->Enter("RegOpenKeyExW")) return *injected;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the lookup, with the path as the caller spelled it, so an open that finds no
  // key is listed. An open failed by an injected fault is not.
  opens_.push_back({root, std::string(path), access});
  const std::string name = keyName(root, path);
  if (keys_.find(name) == keys_.end()) return Error::FromWindows(kErrorFileNotFound);
  return std::unique_ptr<RegistryKey>(new MemoryRegistryKey(*this, name, access));
}

std::optional<RegistryValue> MemoryRegistry::Value(RegistryRoot root, std::string_view path,
                                                   std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto key = keys_.find(keyName(root, path));
  if (key == keys_.end()) return std::nullopt;
  auto value = key->second.find(lowerAscii(name));
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

std::vector<MemoryRegistry::Open> MemoryRegistry::Opens() {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

}  // namespace orvel::platform::sim
