// Feeds arbitrary text to the descriptor reader: it must not crash, must
// only ever name a trustee or owner that the text itself names (or say it
// could not read the text), never a trusted account, and must read rights
// without regard to letter case.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "descriptor_reader/sddl_rights.h"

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
  static const std::set<std::string> trusted = {"SY", "S-1-5-18", "BA", "S-1-5-32-544",
                                                "S-1-5-21-0-0-0-1000"};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orvel::dll_security::LowPrivilegeWrite found =
      orvel::dll_security::lowPrivilegeWriteInSDDL(text, "S-1-5-21-0-0-0-1000");
  if (found.found) {
    std::string_view named = found.trustee;
    if (named.rfind("unreadable entry ", 0) == 0) {
      if (text.find(named.substr(17)) == std::string_view::npos) __builtin_trap();
    } else if (named != "owner (none)") {
      if (named.rfind("owner ", 0) == 0) named.remove_prefix(6);
      if (trusted.count(std::string(named)) != 0) __builtin_trap();
      if (Upper(text).find(named) == std::string::npos) __builtin_trap();
    }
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
