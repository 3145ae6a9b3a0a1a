#include "internal/platform/pc/dll_security/sddl_rights.h"

#include <array>
#include <cstdint>
#include <optional>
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

// The accounts that may write the installation directory or own an entry
// of it: they already control the service. Built during static
// initialisation, read-only afterwards.
const std::set<std::string, std::less<>> kTrustedWriters = {
    "SY",
    "S-1-5-18",  // LocalSystem
    "BA",
    "S-1-5-32-544",                                                    // Administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

constexpr std::array<std::string_view, 10> kWriteLetters = {"FA", "FW", "GA", "GW", "SD",
                                                            "WD", "WO", "WA", "AD", "DC"};

// Every two-letter rights token of the SDDL text form with its access bits.
// The directory-service tokens name the low bits that files use for their
// own rights (LC is append data, RP write extended attributes, CR write
// attributes, DT delete child), so they are read as those bits.
struct RightsToken {
  std::string_view letters;
  uint32_t mask;
};
constexpr RightsToken kRightsTokens[] = {
    // Generic rights.
    {"GA", 0x10000000},
    {"GR", 0x80000000},
    {"GW", 0x40000000},
    {"GX", 0x20000000},
    // Standard rights.
    {"RC", 0x20000},  // read control
    {"SD", 0x10000},  // delete
    {"WD", 0x40000},  // write DAC
    {"WO", 0x80000},  // write owner
    // Object-specific rights.
    {"CC", 0x1},
    {"DC", 0x2},
    {"LC", 0x4},
    {"SW", 0x8},
    {"RP", 0x10},
    {"WP", 0x20},
    {"DT", 0x40},
    {"LO", 0x80},
    {"CR", 0x100},
    // File aliases.
    {"FA", 0x1F01FF},
    {"FR", 0x120089},
    {"FW", 0x120116},
    {"FX", 0x1200A0},
    // Registry key aliases.
    {"KA", 0xF003F},
    {"KR", 0x20019},
    {"KW", 0x20006},
    {"KX", 0x20019},
};

// The access mask of a letter-form rights text, or none when a pair is no
// rights token or a letter is left over.
std::optional<uint64_t> DecodeLetterRights(std::string_view rights) {
  if (rights.size() % 2 != 0) return std::nullopt;
  uint64_t mask = 0;
  for (size_t i = 0; i < rights.size(); i += 2) {
    const std::string_view pair = rights.substr(i, 2);
    const RightsToken* token = nullptr;
    for (const RightsToken& candidate : kRightsTokens) {
      if (candidate.letters == pair) token = &candidate;
    }
    if (token == nullptr) return std::nullopt;
    mask |= token->mask;
  }
  return mask;
}

// The hexadecimal digits of a mask (after "0X", upper case), or none when
// they do not parse or do not fit the 32 bits of an access mask.
std::optional<uint64_t> ParseMask(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t mask = 0;
  for (char c : digits) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    mask = (mask << 4) | static_cast<uint64_t>(value);
    if (mask > UINT32_MAX) return std::nullopt;
  }
  return mask;
}

// Allow entries whose rights apply to their trustee: plain, object,
// callback and callback-object. A condition cannot make a write right of an
// untrusted account safe here, so the conditional kinds count too.
bool IsAllowEntry(std::string_view kind) {
  return kind == "A" || kind == "OA" || kind == "XA" || kind == "ZA";
}

// Every entry type of the text form, exactly as Windows writes it. Any
// other text (another case, blanks) is an entry this reader cannot judge.
bool IsKnownEntryType(std::string_view kind) {
  static constexpr std::string_view kTypes[] = {"A",  "D",  "OA", "OD", "XA", "XD",
                                                "ZA", "AU", "AL", "OU", "OL", "XU",
                                                "ML", "RA", "SP", "TL", "FL"};
  for (std::string_view type : kTypes) {
    if (kind == type) return true;
  }
  return false;
}

// Whether `trustee` (trimmed, upper case) is trusted to write.
bool TrustedWriter(const std::string& trustee, std::string_view own_account) {
  return kTrustedWriters.count(trustee) != 0 || (!own_account.empty() && trustee == own_account);
}

bool InheritOnly(std::string_view flags) {
  for (size_t i = 0; i + 1 < flags.size(); i += 2) {
    if (flags.substr(i, 2) == "IO") return true;
  }
  return false;
}

// The owner of a descriptor's text form: what follows "O:" up to the next
// component ("G:", "D:", "S:") outside any group. Absent when the text has
// no "O:" outside a group.
std::optional<std::string_view> OwnerOf(std::string_view sddl) {
  int depth = 0;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < sddl.size(); ++i) {
    const char c = sddl[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth != 0 || i + 1 >= sddl.size() || sddl[i + 1] != ':') continue;
    if (c == 'O' && start == std::string_view::npos) {
      start = i + 2;
    } else if (start != std::string_view::npos && (c == 'G' || c == 'D' || c == 'S')) {
      return sddl.substr(start, i - start);
    }
  }
  if (start == std::string_view::npos) return std::nullopt;
  return sddl.substr(start);
}

// Entry flags: two-letter tokens, as Windows writes them.
bool FlagsReadable(std::string_view flags) {
  static constexpr std::string_view kFlags[] = {"CI", "OI", "NP", "IO", "ID",
                                                "SA", "FA", "TP", "CR"};
  if (flags.size() % 2 != 0) return false;
  for (size_t i = 0; i < flags.size(); i += 2) {
    bool known = false;
    for (std::string_view flag : kFlags) known = known || flags.substr(i, 2) == flag;
    if (!known) return false;
  }
  return true;
}

// One group of the text: the text between its parentheses, or, when the
// text cannot be cut there (an unclosed group or string literal, a ")"
// without its "("), the rest of the text from that point.
struct EntryText {
  std::string_view text;
  bool readable = true;
};

// The texts between the outermost parentheses, in order; nested groups (as
// in conditional entries) belong to the entry around them. A conditional
// entry's string literal may hold parentheses of its own, so the text
// between double quotes is not counted. What cannot be cut ends the list
// with an unreadable entry.
std::vector<EntryText> EntryTexts(std::string_view sddl) {
  std::vector<EntryText> entries;
  size_t i = 0;
  while (i < sddl.size()) {
    if (sddl[i] == ')' || sddl[i] == '"') {
      entries.push_back(EntryText{sddl.substr(i), false});
      return entries;
    }
    if (sddl[i] != '(') {
      ++i;
      continue;
    }
    int depth = 0;
    bool quoted = false;
    size_t j = i;
    for (; j < sddl.size(); ++j) {
      if (sddl[j] == '"') quoted = !quoted;
      if (quoted) continue;
      if (sddl[j] == '(') ++depth;
      if (sddl[j] == ')' && --depth == 0) break;
    }
    if (j >= sddl.size()) {
      entries.push_back(EntryText{sddl.substr(i), false});
      return entries;
    }
    entries.push_back(EntryText{sddl.substr(i + 1, j - i - 1), true});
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

LowPrivilegeWrite Unreadable(std::string_view text, bool whole_group) {
  std::string shown = whole_group ? "(" + std::string(text) + ")" : std::string(text);
  return LowPrivilegeWrite{true, "unreadable entry " + shown};
}

}  // namespace

LowPrivilegeWrite lowPrivilegeWriteInSDDL(std::string_view sddl, std::string_view own_account) {
  const std::string own = TrimUpper(own_account);
  for (const EntryText& entry : EntryTexts(sddl)) {
    if (!entry.readable) return Unreadable(entry.text, false);
    const std::vector<std::string_view> fields = Fields(entry.text);
    if (fields.size() < 6 || !IsKnownEntryType(fields[0])) return Unreadable(entry.text, true);
    if (!IsAllowEntry(fields[0])) continue;
    if (!FlagsReadable(fields[1])) return Unreadable(entry.text, true);
    // An inherit-only entry grants nothing on this entry; what inherits it
    // is checked on its own.
    if (InheritOnly(fields[1])) continue;
    // Creator owner and creator group stand for nobody known on an entry
    // that is not inherit-only, so they fail like any other trustee.
    std::string trustee = TrimUpper(fields[5]);
    if (TrustedWriter(trustee, own)) continue;
    if (rightsGrantWrite(fields[2])) return LowPrivilegeWrite{true, std::move(trustee)};
  }
  // An owner may always rewrite the DACL.
  const std::optional<std::string_view> owner = OwnerOf(sddl);
  if (!owner.has_value()) return LowPrivilegeWrite{true, "owner (none)"};
  std::string owner_text = TrimUpper(*owner);
  if (!TrustedWriter(owner_text, own)) return LowPrivilegeWrite{true, "owner " + owner_text};
  return LowPrivilegeWrite{};
}

std::vector<std::string> readersInSDDL(std::string_view sddl, std::string_view own_account) {
  const std::string own = TrimUpper(own_account);
  std::vector<std::string> readers;
  const auto add = [&readers](std::string trustee) {
    for (const std::string& known : readers) {
      if (known == trustee) return;
    }
    readers.push_back(std::move(trustee));
  };
  for (const EntryText& entry : EntryTexts(sddl)) {
    if (!entry.readable) {
      add(Unreadable(entry.text, false).trustee);
      break;
    }
    const std::vector<std::string_view> fields = Fields(entry.text);
    if (fields.size() < 6 || !IsKnownEntryType(fields[0])) {
      add(Unreadable(entry.text, true).trustee);
      continue;
    }
    if (!IsAllowEntry(fields[0])) continue;
    if (!FlagsReadable(fields[1])) {
      add(Unreadable(entry.text, true).trustee);
      continue;
    }
    if (InheritOnly(fields[1])) continue;
    std::string trustee = TrimUpper(fields[5]);
    if (TrustedWriter(trustee, own)) continue;
    if (rightsGrantRead(fields[2])) add(std::move(trustee));
  }
  return readers;
}

bool rightsGrantRead(std::string_view original) {
  const std::string rights = TrimUpper(original);
  if (rights.empty()) return false;
  std::optional<uint64_t> mask;
  if (rights.rfind("0X", 0) == 0) {
    mask = ParseMask(std::string_view(rights).substr(2));
  } else {
    mask = DecodeLetterRights(rights);
  }
  return !mask.has_value() || (*mask & kReadRightsMask) != 0;
}

bool rightsGrantWrite(std::string_view original) {
  const std::string rights = TrimUpper(original);
  if (rights.empty()) return false;
  if (rights.rfind("0X", 0) == 0) {
    // A mask that does not parse, or does not fit the 32 bits of an access
    // mask, is taken as granting write.
    const std::optional<uint64_t> mask = ParseMask(std::string_view(rights).substr(2));
    return !mask.has_value() || (*mask & kWriteRightsMask) != 0;
  }
  if (rights == "M") return true;
  for (std::string_view letters : kWriteLetters) {
    if (rights.find(letters) != std::string::npos) return true;
  }
  // A text that does not decode is taken as granting write: an unknown
  // right must not let a writable directory through.
  const std::optional<uint64_t> mask = DecodeLetterRights(rights);
  return !mask.has_value() || (*mask & kWriteRightsMask) != 0;
}

}  // namespace orvel::dll_security
