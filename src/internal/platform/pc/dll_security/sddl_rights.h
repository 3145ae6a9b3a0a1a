// Reading a DACL in its SDDL text form for write access granted to the
// low-privilege accounts (Everyone, Authenticated Users, Users, Interactive,
// Guests, Anonymous).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::dll_security {

struct LowPrivilegeWrite {
  bool found = false;
  std::string trustee;  // upper case, as the DACL names it (alias or SID)
};

// The first allow entry of `sddl` (plain, object, callback or callback
// object) that gives a low-privilege trustee write access. Denied entries
// are not read.
LowPrivilegeWrite lowPrivilegeWriteInSDDL(std::string_view sddl);

// Whether an SDDL rights field grants write access: a hexadecimal mask with
// any write bit; "M", or any of the write-granting two-letter rights
// anywhere in the text; or letter rights whose access mask has a write bit.
// Letters that are no rights token, or an odd letter left over, count as
// write.
bool rightsGrantWrite(std::string_view rights);

// The write bits of an access mask (generic write and all, write owner and
// DAC, delete, write attributes and extended attributes, delete child,
// append and write data).
inline constexpr uint64_t kWriteRightsMask = 0x500D0156;

}  // namespace orvel::dll_security
