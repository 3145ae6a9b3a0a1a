// Reading a security descriptor in its SDDL text form for write access by
// anyone but the accounts that already control the service: LocalSystem,
// Administrators, TrustedInstaller and the account the process runs as.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::dll_security {

struct LowPrivilegeWrite {
  bool found = false;
  // Upper case, as the descriptor names it (alias or SID); "owner X" for an
  // owner that may not write, "owner (none)" when the text names none, and
  // "unreadable entry X" for text the reader cannot judge.
  std::string trustee;
};

// The first allow entry of `sddl` (plain, object, callback or callback
// object; not inherit-only) that gives write access to a trustee other
// than LocalSystem, Administrators, TrustedInstaller and `own_account` (a
// SID string as the system writes it; may be empty), then the owner, who
// must be one of the same. Denied entries are not judged. The text must be
// in the one form the system's converter writes: anything else in it (text
// outside an entry, a trustee in lower case or with blanks, an entry with
// more fields than its type has, control flags the converter does not
// write) is an unreadable piece, which counts as write access.
LowPrivilegeWrite lowPrivilegeWriteInSDDL(std::string_view sddl, std::string_view own_account);

// Whether an SDDL rights field grants write access: a hexadecimal mask with
// any write bit; "M", or any of the write-granting two-letter rights
// anywhere in the text; or letter rights whose access mask has a write bit.
// Letters that are no rights token, or an odd letter left over, count as
// write.
bool rightsGrantWrite(std::string_view rights);

// The trustees other than LocalSystem, Administrators, TrustedInstaller and
// `own_account` that an allow entry (not inherit-only) of `sddl` lets read
// the content, each once, in the order of the DACL; text the reader cannot
// read is named as "unreadable entry X".
std::vector<std::string> readersInSDDL(std::string_view sddl, std::string_view own_account);

// Whether an SDDL rights field lets its trustee read the content (read
// data, generic read or all); text that does not decode counts as reading.
bool rightsGrantRead(std::string_view rights);

// The bits of an access mask that read a file's content: generic all and
// read, read data.
inline constexpr uint64_t kReadRightsMask = 0x90000001;

// The write bits of an access mask (generic write and all, write owner and
// DAC, delete, write attributes and extended attributes, delete child,
// append and write data).
inline constexpr uint64_t kWriteRightsMask = 0x500D0156;

}  // namespace orvel::dll_security
