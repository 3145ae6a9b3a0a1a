// Feeds arbitrary paths to the manifest key rule: whatever it accepts must
// be a clean, relative, lower-case key that stays inside the installation
// directory and maps to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/pc/dll_security/native_manifest.h"
#include "shared/process/log_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const orvel::Result<std::string> key = orvel::dll_security::normalizeManifestKey(path);
  if (!key.ok()) {
    if (key.error().Message().empty()) __builtin_trap();
    return 0;
  }
  const std::string& k = *key;
  if (k.empty() || k.front() == '/' || k.back() == '/') __builtin_trap();
  if (k.find('\\') != std::string::npos) __builtin_trap();
  for (char c : k) {
    if (c >= 'A' && c <= 'Z') __builtin_trap();
  }
  size_t start = 0;
  while (true) {
    const size_t end = k.find('/', start);
    const std::string_view element = std::string_view(k).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (element.empty() || element == "." || element == "..") __builtin_trap();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A key is its own key, unless cleaning brought white space to its ends
  // ("./ x") or a colon to its second byte ("a/../b:"), which the rule
  // looks at before cleaning.
  if (orvel::process::TrimSpace(k) == k && !(k.size() >= 2 && k[1] == ':')) {
    const orvel::Result<std::string> again = orvel::dll_security::normalizeManifestKey(k);
    if (!again.ok() || *again != k) __builtin_trap();
  }
  return 0;
}
