#include "descriptor_reader/sddl_rights.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/trim_space.h"

namespace orvel::dll_security {
namespace {

std::string TrimUpper(std::string_view text) {
  std::string out(TrimSpace(text));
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

// The entry types that may carry a seventh field: the condition of the
// conditional kinds, the attribute of a resource-attribute entry.
bool MayCarryData(std::string_view kind) {
  return kind == "XA" || kind == "XD" || kind == "XU" || kind == "ZA" || kind == "RA" ||
         kind == "FL";
}

bool IsDecimal(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A trustee as the converter writes it: a two-letter alias in upper case,
// or a SID string "S-1-" with decimal numbers and no leading zeros. Blanks,
// tabs and lower case are never written, so they make the entry unreadable.
bool IsCanonicalTrustee(std::string_view trustee) {
  if (trustee.size() == 2) {
    return trustee[0] >= 'A' && trustee[0] <= 'Z' && trustee[1] >= 'A' && trustee[1] <= 'Z';
  }
  if (!trustee.starts_with("S-1-")) return false;
  std::string_view rest = trustee.substr(4);
  while (true) {
    const size_t dash = rest.find('-');
    if (!IsDecimal(rest.substr(0, dash))) return false;
    if (dash == std::string_view::npos) return true;
    rest.remove_prefix(dash + 1);
  }
}

// The length of the trustee that starts `text` (an owner or group), up to
// the next component; 0 when none is there.
size_t TrusteeLength(std::string_view text) {
  size_t n = 0;
  if (text.starts_with("S-")) {
    n = 2;
    while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '-')) ++n;
  } else {
    n = std::min<size_t>(2, text.size());
  }
  return IsCanonicalTrustee(text.substr(0, n)) ? n : 0;
}

// Whether `trustee` (as the descriptor names it) is trusted to write.
bool TrustedWriter(std::string_view trustee, std::string_view own_account) {
  return kTrustedWriters.count(trustee) != 0 || (!own_account.empty() && trustee == own_account);
}

bool InheritOnly(std::string_view flags) {
  for (size_t i = 0; i + 1 < flags.size(); i += 2) {
    if (flags.substr(i, 2) == "IO") return true;
  }
  return false;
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

// The control flags of a DACL or SACL in the order the converter writes
// them ("P", "AR", "AI", and "NO_ACCESS_CONTROL" for a null list, which
// Wine writes as nothing at all): their length at the start of `text`.
size_t ControlFlagsLength(std::string_view text, bool& null_list) {
  size_t n = 0;
  for (std::string_view flag : {"P", "AR", "AI"}) {
    if (text.substr(n).starts_with(flag)) n += flag.size();
  }
  constexpr std::string_view kNull = "NO_ACCESS_CONTROL";
  null_list = text.substr(n).starts_with(kNull);
  return null_list ? n + kNull.size() : n;
}

// Where the group that opens at `start` closes: its matching ")", with
// nested groups counted (as in conditional entries) and the text between
// double quotes not (a string literal of a condition may hold parentheses
// of its own). npos when it never closes.
size_t GroupEnd(std::string_view text, size_t start) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// One entry of the text: what stands between its parentheses, or, where the
// text stops being readable, the rest of the text from that point.
struct EntryText {
  std::string_view text;
  bool readable = true;
};

// A descriptor's text form as far as the reader could read it.
struct DescriptorText {
  std::optional<std::string_view> owner;
  // The entries of the DACL and the SACL in order; a piece that cannot be
  // read ends the list.
  std::vector<EntryText> entries;
};

// Reads the one form ConvertSecurityDescriptorToStringSecurityDescriptorW
// writes: "O:" owner, "G:" group, "D:" and "S:" each with their control
// flags and entries, every part at most once and in that order, nothing
// between or around them. The entries are cut at their outermost
// parentheses (GroupEnd). Any other text, anywhere, is a piece the reader cannot judge:
// skipping it would let a writer hide an entry behind text the system
// reads differently.
DescriptorText ReadDescriptor(std::string_view sddl) {
  DescriptorText read;
  const auto unreadable_from = [&](size_t at) {
    read.entries.push_back(EntryText{sddl.substr(at), false});
    return read;
  };
  constexpr std::string_view kComponents = "OGDS";
  size_t next_component = 0;
  size_t i = 0;
  while (i < sddl.size()) {
    const size_t component = kComponents.find(sddl[i], next_component);
    if (component == std::string_view::npos || i + 1 >= sddl.size() || sddl[i + 1] != ':') {
      return unreadable_from(i);
    }
    next_component = component + 1;
    i += 2;
    if (kComponents[component] == 'O' || kComponents[component] == 'G') {
      const size_t length = TrusteeLength(sddl.substr(i));
      if (length == 0) return unreadable_from(i);
      if (kComponents[component] == 'O') read.owner = sddl.substr(i, length);
      i += length;
      continue;
    }
    bool null_list = false;
    i += ControlFlagsLength(sddl.substr(i), null_list);
    while (i < sddl.size() && sddl[i] == '(') {
      if (null_list) return unreadable_from(i);
      const size_t j = GroupEnd(sddl, i);
      if (j == std::string_view::npos) return unreadable_from(i);
      read.entries.push_back(EntryText{sddl.substr(i + 1, j - i - 1), true});
      i = j + 1;
    }
  }
  return read;
}

// Whether `text` is one parenthesised group, as a condition or an
// attribute is: anything after its closing ")" would be a field more than
// the entry's type has.
bool IsOneGroup(std::string_view text) {
  return !text.empty() && text.front() == '(' && GroupEnd(text, 0) + 1 == text.size();
}

// The fields of one entry that the reader judges.
struct Entry {
  std::string_view type;
  std::string_view flags;
  std::string_view rights;
  std::string_view trustee;
};

// An entry as the converter writes it: a known type, six fields (seven
// for the types that carry a condition or an attribute, which is the
// rest of the entry and one group in parentheses), flags it knows, and a
// trustee in the canonical form. None otherwise.
std::optional<Entry> ReadEntry(std::string_view text) {
  size_t cuts[6];
  size_t count = 0;
  for (size_t i = 0; i < text.size() && count < 6; ++i) {
    if (text[i] == ';') cuts[count++] = i;
  }
  if (count < 5) return std::nullopt;
  const auto field = [&](size_t n) {
    const size_t start = n == 0 ? 0 : cuts[n - 1] + 1;
    const size_t end = n < count ? cuts[n] : text.size();
    return text.substr(start, end - start);
  };
  Entry entry{field(0), field(1), field(2), field(5)};
  if (!IsKnownEntryType(entry.type)) return std::nullopt;
  if (count == 6 && (!MayCarryData(entry.type) || !IsOneGroup(text.substr(cuts[5] + 1)))) {
    return std::nullopt;
  }
  if (!FlagsReadable(entry.flags) || !IsCanonicalTrustee(entry.trustee)) return std::nullopt;
  return entry;
}

LowPrivilegeWrite Unreadable(std::string_view text, bool whole_group) {
  std::string shown = whole_group ? "(" + std::string(text) + ")" : std::string(text);
  return LowPrivilegeWrite{true, "unreadable entry " + shown};
}

}  // namespace

LowPrivilegeWrite lowPrivilegeWriteInSDDL(std::string_view sddl, std::string_view own_account) {
  const DescriptorText read = ReadDescriptor(sddl);
  for (const EntryText& text : read.entries) {
    if (!text.readable) return Unreadable(text.text, false);
    const std::optional<Entry> entry = ReadEntry(text.text);
    if (!entry.has_value()) return Unreadable(text.text, true);
    // An inherit-only entry grants nothing on this entry; what inherits it
    // is checked on its own.
    if (!IsAllowEntry(entry->type) || InheritOnly(entry->flags)) continue;
    // Creator owner and creator group stand for nobody known on an entry
    // that is not inherit-only, so they fail like any other trustee.
    if (TrustedWriter(entry->trustee, own_account)) continue;
    if (rightsGrantWrite(entry->rights))
      return LowPrivilegeWrite{true, std::string(entry->trustee)};
  }
  // An owner may always rewrite the DACL.
  if (!read.owner.has_value()) return LowPrivilegeWrite{true, "owner (none)"};
  if (!TrustedWriter(*read.owner, own_account)) {
    return LowPrivilegeWrite{true, "owner " + std::string(*read.owner)};
  }
  return LowPrivilegeWrite{};
}

std::vector<std::string> readersInSDDL(std::string_view sddl, std::string_view own_account) {
  std::vector<std::string> readers;
  const auto add = [&readers](std::string trustee) {
    for (const std::string& known : readers) {
      if (known == trustee) return;
    }
    readers.push_back(std::move(trustee));
  };
  for (const EntryText& text : ReadDescriptor(sddl).entries) {
    if (!text.readable) {
      add(Unreadable(text.text, false).trustee);
      break;
    }
    const std::optional<Entry> entry = ReadEntry(text.text);
    if (!entry.has_value()) {
      add(Unreadable(text.text, true).trustee);
      continue;
    }
    if (!IsAllowEntry(entry->type) || InheritOnly(entry->flags)) continue;
    if (TrustedWriter(entry->trustee, own_account)) continue;
    if (rightsGrantRead(entry->rights)) add(std::string(entry->trustee));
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
