// Feeds arbitrary text to the DACL reader: it must not crash, must only
// ever name a low-privilege trustee that the text itself names, and must
// read rights without regard to letter case.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "internal/platform/pc/dll_security/sddl_rights.h"

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<std::string> trustees = {"WD", "S-1-1-0",      "AU", "S-1-5-11",
                                                 "BU", "S-1-5-32-545", "IU", "S-1-5-4",
                                                 "BG", "S-1-5-32-546", "AN", "S-1-5-7"};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orvel::dll_security::LowPrivilegeWrite found =
      orvel::dll_security::lowPrivilegeWriteInSDDL(text);
  if (found.found) {
    if (trustees.count(found.trustee) == 0) __builtin_trap();
    if (Upper(text).find(found.trustee) == std::string::npos) __builtin_trap();
  } else if (!found.trustee.empty()) {
    __builtin_trap();
  }
  const bool grants = orvel::dll_security::rightsGrantWrite(text);
  if (grants != orvel::dll_security::rightsGrantWrite(Lower(text)) ||
      grants != orvel::dll_security::rightsGrantWrite(Upper(text))) {
    __builtin_trap();
  }
  return 0;
}
