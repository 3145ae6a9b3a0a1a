#include "internal/platform/pc/dll_security/sddl_rights.h"

#include <gtest/gtest.h>

namespace orvel::dll_security {
namespace {

TEST(RightsGrantWrite, LettersAndMasks) {
  const std::pair<const char*, bool> cases[] = {
      {"FA", true},
      {"FW", true},
      {"GA", true},
      {"GW", true},
      {"SD", true},
      {"WD", true},
      {"WO", true},
      {"WA", true},
      {"AD", true},
      {"DC", true},
      {"M", true},
      {" fw ", true},
      {"FRFX", false},
      {"GRGX", false},
      {"FR", false},
      {"RC", false},
      {"CCDCLCSWRPWPDTLOCRSDRCWDWO", true},  // a full right, letter by letter
      {"XADX", true},                        // a plain substring test, not aligned to pairs
      {"MM", false},
      {"", false},
      {"   ", false},
      {"0x1200a9", false},
      {"0X1200A9", false},
      {"0x10000", true},  // delete
      {"0x1301ff", true},
      {"0x2", true},
      {"0x40000000", true},
      {"0x10000000", true},
      {"0x80000000", false},  // generic read
      {"0x", false},
      {"0xZZ", false},
      {"0x1FFFFFFFFFFFFFFFF", false},     // over 64 bits
      {"0x000000000000000000002", true},  // leading zeros
  };
  for (const auto& [rights, want] : cases) EXPECT_EQ(rightsGrantWrite(rights), want) << rights;
}

TEST(LowPrivilegeWriteInSddl, FindsTheTrustee) {
  struct Case {
    const char* sddl;
    bool found;
    const char* trustee;
  };
  const Case cases[] = {
      {"D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", false, ""},
      {"D:(A;;FRFX;;;BU)", false, ""},
      {"D:(A;;FA;;;BU)", true, "BU"},
      {"D:(A;;FW;;;BU)", true, "BU"},
      {"D:(A;;0x10000;;;BU)", true, "BU"},  // delete alone
      {"D:(A;;FA;;;s-1-5-11)", true, "S-1-5-11"},
      {"D:(A;;FA;;;au)", true, "AU"},
      {"D:(A;;FA;;; S-1-1-0 )", true, "S-1-1-0"},
      // First or last, it is found.
      {"D:(A;;FA;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)", true, "WD"},
      {"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;OICI;GA;;;IU)", true, "IU"},
      {"D:(A;;0x1200a9;;;WD)(A;;FA;;;AN)", true, "AN"},
      {"D:(A;;FA;;;BG)", true, "BG"},
      {"D:(A;;FA;;;S-1-5-32-546)", true, "S-1-5-32-546"},
      // Denied, object and callback entries are not read.
      {"D:(D;;FA;;;WD)", false, ""},
      {"D:(OA;;FA;aaaa;;WD)", false, ""},
      {"D:(XA;;FA;;;WD;(Member_of {SID(BA)}))", false, ""},
      // Other trustees may write.
      {"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)(A;;FA;;;CO)", false, ""},
      // A nested group belongs to its entry; the next entry is still read.
      {"D:(XA;;FA;;;WD;(Member_of {SID(BA)}))(A;;FW;;;BU)", true, "BU"},
      {"D:(A;;FA;;;SY)(XA;;FA;;;AU;((Member_of {SID(BA)}) || (Member_of {SID(SY)})))", false, ""},
      // Too few fields, or an unclosed group: nothing to read.
      {"D:(A;;FA;;WD)", false, ""},
      {"D:(A;;FA;;;SY)(A;;FA;;;WD", false, ""},
      {"D:(A;;FA;;;SY)((A;;FA;;;WD)", false, ""},
      {"", false, ""},
      {"D:NO_ACCESS_CONTROL", false, ""},
  };
  for (const Case& c : cases) {
    const LowPrivilegeWrite got = lowPrivilegeWriteInSDDL(c.sddl);
    EXPECT_EQ(got.found, c.found) << c.sddl;
    EXPECT_EQ(got.trustee, c.trustee) << c.sddl;
  }
}

}  // namespace
}  // namespace orvel::dll_security
