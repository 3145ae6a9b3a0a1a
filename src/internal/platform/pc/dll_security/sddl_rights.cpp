#include "internal/platform/pc/dll_security/sddl_rights.h"

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "shared/process/log_text.h"

namespace orvel::dll_security {
namespace {

std::string TrimUpper(std::string_view text) {
  std::string out(process::TrimSpace(text));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Built during static initialisation, read-only afterwards.
const std::set<std::string, std::less<>> kLowPrivilegeTrustees = {
    "WD", "S-1-1-0",       // Everyone
    "AU", "S-1-5-11",      // Authenticated Users
    "BU", "S-1-5-32-545",  // built-in Users
    "IU", "S-1-5-4",       // Interactive users
    "BG", "S-1-5-32-546",  // built-in Guests
    "AN", "S-1-5-7",       // Anonymous logon
};

constexpr std::array<std::string_view, 10> kWriteLetters = {"FA", "FW", "GA", "GW", "SD",
                                                            "WD", "WO", "WA", "AD", "DC"};

// The texts between the outermost parentheses, in order; nested groups (as
// in conditional entries) belong to the entry around them. An unclosed group
// ends the scan.
std::vector<std::string_view> EntryTexts(std::string_view sddl) {
  std::vector<std::string_view> entries;
  size_t i = 0;
  while (i < sddl.size()) {
    if (sddl[i] != '(') {
      ++i;
      continue;
    }
    int depth = 0;
    size_t j = i;
    for (; j < sddl.size(); ++j) {
      if (sddl[j] == '(') ++depth;
      if (sddl[j] == ')' && --depth == 0) break;
    }
    if (j >= sddl.size()) break;
    entries.push_back(sddl.substr(i + 1, j - i - 1));
    i = j + 1;
  }
  return entries;
}

std::vector<std::string_view> Fields(std::string_view entry) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t end = entry.find(';', start);
    if (end == std::string_view::npos) {
      fields.push_back(entry.substr(start));
      return fields;
    }
    fields.push_back(entry.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

LowPrivilegeWrite lowPrivilegeWriteInSDDL(std::string_view sddl) {
  for (std::string_view entry : EntryTexts(sddl)) {
    const std::vector<std::string_view> fields = Fields(entry);
    if (fields.size() < 6 || fields[0] != "A") continue;
    std::string trustee = TrimUpper(fields[5]);
    if (kLowPrivilegeTrustees.count(trustee) == 0) continue;
    if (rightsGrantWrite(fields[2])) return LowPrivilegeWrite{true, std::move(trustee)};
  }
  return LowPrivilegeWrite{};
}

bool rightsGrantWrite(std::string_view original) {
  const std::string rights = TrimUpper(original);
  if (rights.empty()) return false;
  if (rights.rfind("0X", 0) == 0) {
    const std::string_view digits = std::string_view(rights).substr(2);
    if (digits.empty()) return false;
    uint64_t mask = 0;
    for (char c : digits) {
      int value;
      if (c >= '0' && c <= '9') {
        value = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
      } else {
        return false;
      }
      if (mask > (UINT64_MAX >> 4)) return false;  // does not fit 64 bits
      mask = (mask << 4) | static_cast<uint64_t>(value);
    }
    return (mask & kWriteRightsMask) != 0;
  }
  if (rights == "M") return true;
  for (std::string_view letters : kWriteLetters) {
    if (rights.find(letters) != std::string::npos) return true;
  }
  return false;
}

}  // namespace orvel::dll_security
