#include "descriptor_reader/sddl_rights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::dll_security {
namespace {

// The account the tests' process runs as (as under Wine).
constexpr const char* kOwnAccount = "S-1-5-21-0-0-0-1000";
// A trusted owner, for the cases about the DACL alone.
std::string Owned(const char* dacl) { return std::string("O:BA") + dacl; }

// One row per rights token, in its letter form and as the mask it stands
// for: both forms must agree.
TEST(RightsGrantWrite, EveryRightInBothForms) {
  struct Case {
    const char* letters;
    const char* mask;
    bool write;
  };
  const Case cases[] = {
      {"GA", "0x10000000", true},   // generic all
      {"GR", "0x80000000", false},  // generic read
      {"GW", "0x40000000", true},   // generic write
      {"GX", "0x20000000", false},  // generic execute
      {"RC", "0x20000", false},     // read control
      {"SD", "0x10000", true},      // delete
      {"WD", "0x40000", true},      // write DAC
      {"WO", "0x80000", true},      // write owner
      {"CC", "0x1", false},         // read data / list directory
      {"DC", "0x2", true},          // write data / add file
      {"LC", "0x4", true},          // append data / add subdirectory
      {"SW", "0x8", false},         // read extended attributes
      {"RP", "0x10", true},         // write extended attributes
      {"WP", "0x20", false},        // execute / traverse
      {"DT", "0x40", true},         // delete child
      {"LO", "0x80", false},        // read attributes
      {"CR", "0x100", true},        // write attributes
      {"FA", "0x1F01FF", true},
      {"FR", "0x120089", false},
      {"FW", "0x120116", true},
      {"FX", "0x1200A0", false},
      {"KA", "0xF003F", true},
      {"KR", "0x20019", true},  // bit 0x10; keys never stand in a file's DACL
      {"KW", "0x20006", true},
      {"KX", "0x20019", true},
      {"FRFX", "0x1200a9", false},
      {"GRGX", "0xA0000000", false},
      {"CCSWWPLORC", "0x200a9", false},
      {"FRLC", "0x12008d", true},
      {"CCDCLCSWRPWPDTLOCRSDRCWDWO", "0xF01FF", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rightsGrantWrite(c.letters), c.write) << c.letters;
    EXPECT_EQ(rightsGrantWrite(c.mask), c.write) << c.mask;
  }
}

TEST(RightsGrantWrite, OtherTexts) {
  const std::pair<const char*, bool> cases[] = {
      {"M", true},
      {" fw ", true},
      {" lc ", true},
      {"XADX", true},  // the two-letter texts count anywhere, not aligned to pairs
      {"RWAC", true},
      // What does not decode counts as write.
      {"MM", true},
      {"ZZ", true},
      {"FRF", true},
      {"FRQQ", true},
      {"NW", true},  // a label right has no place in an allow entry
      {"", false},
      {"   ", false},
      {"0X1200A9", false},
      {"0x1301ff", true},
      // A mask that does not parse or does not fit 32 bits counts as write.
      {"0x", true},
      {"0xZZ", true},
      {"0x1200a9 ", false},
      {"0x1200a9x", true},
      {"0x100000000", true},
      {"0x1FFFFFFFFFFFFFFFF", true},
      {"0x00000000001200a9", false},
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
      {"D:(A;;FA;;;S-1-5-11)", true, "S-1-5-11"},
      {"D:(A;;FA;;;AU)", true, "AU"},
      // First or last, it is found.
      {"D:(A;;FA;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)", true, "WD"},
      {"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;OICI;GA;;;IU)", true, "IU"},
      {"D:(A;;0x1200a9;;;WD)(A;;FA;;;AN)", true, "AN"},
      {"D:(A;;FA;;;BG)", true, "BG"},
      {"D:(A;;FA;;;S-1-5-32-546)", true, "S-1-5-32-546"},
      // Denied entries are not read; object, callback and conditional allow
      // entries are, whatever their condition.
      {"D:(D;;FA;;;WD)", false, ""},
      {"D:(OD;;FA;aaaa;;WD)(XD;;FA;;;WD;(Member_of {SID(BA)}))", false, ""},
      {"D:(OA;;FA;aaaa;;WD)", true, "WD"},
      {"D:(OA;;FR;aaaa;;WD)", false, ""},
      {"D:(XA;;FA;;;WD;(Member_of {SID(BA)}))", true, "WD"},
      {"D:(ZA;;LC;aaaa;;BU;(Member_of {SID(BA)}))", true, "BU"},
      {"D:(XA;;FRFX;;;WD;(Member_of {SID(BA)}))", false, ""},
      {"D:(A;OICI;LC;;;BU)", true, "BU"},
      {"D:(A;OICI;0x4;;;BU)", true, "BU"},
      // A parenthesis inside a string literal does not hide what follows.
      {"D:(XA;;FR;;;SY;(@User.dept == \"(\"))(A;;FA;;;WD)", true, "WD"},
      {"D:(XA;;FR;;;SY;(@User.dept == \")\"))(A;;FA;;;AU)", true, "AU"},
      // No other account may write: a standard user's SID fails.
      {"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)", true, "S-1-5-21-1-2-3-1001"},
      // A nested group belongs to its entry; the next entry is still read.
      {"D:(XA;;FR;;;WD;(Member_of {SID(BA)}))(A;;FW;;;BU)", true, "BU"},
      {"D:(A;;FA;;;SY)(XA;;FA;;;SY;((Member_of {SID(BA)}) || (Member_of {SID(SY)})))(A;;FW;;;AU)",
       true, "AU"},
      {"", false, ""},
      {"D:NO_ACCESS_CONTROL", false, ""},
  };
  for (const Case& c : cases) {
    const LowPrivilegeWrite got = lowPrivilegeWriteInSDDL(Owned(c.sddl), kOwnAccount);
    EXPECT_EQ(got.found, c.found) << c.sddl;
    EXPECT_EQ(got.trustee, c.trustee) << c.sddl;
  }
}

// Who may write, and who may own, is an allow-list: LocalSystem,
// Administrators, TrustedInstaller and the process's own account.
TEST(LowPrivilegeWriteInSddl, OnlyTrustedAccountsWriteOrOwn) {
  const std::string trusted_installer =
      "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  struct Case {
    std::string sddl;
    const char* trustee;  // empty: passes
  };
  const Case cases[] = {
      {"O:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-18)(A;;FA;;;S-1-5-32-544)(A;;FA;;;" +
           trusted_installer + ")(A;;0x1200a9;;;WD)",
       ""},
      {"O:" + trusted_installer + "D:(A;;FA;;;" + trusted_installer + ")", ""},
      {"O:S-1-5-21-0-0-0-1000D:(A;;FA;;;S-1-5-21-0-0-0-1000)", ""},
      {"O:BAG:BUD:(A;;FA;;;SY)", ""},  // the group does not count
      // Inherit-only entries grant nothing on the entry itself.
      {"O:BAD:(A;OICIIO;GA;;;CO)(A;OICIIO;GA;;;CG)(A;OICIIO;FA;;;BU)", ""},
      {"O:BAD:(A;CIIO;FA;;;S-1-5-21-1-2-3-1001)", ""},
      // A per-user installation: the user's own SID with full control.
      {"O:BAD:(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;;FA;;;SY)", "S-1-5-21-1-2-3-1001"},
      {"O:BAD:(A;;FA;;;OW)", "OW"},
      {"O:BAD:(A;;FA;;;AC)", "AC"},
      {"O:BAD:(A;;FW;;;NU)", "NU"},
      {"O:BAD:(A;;FA;;;S-1-5-14)", "S-1-5-14"},
      {"O:BAD:(A;;0x2;;;S-1-5-80-1-2-3-4-5)", "S-1-5-80-1-2-3-4-5"},  // another service
      {"O:BAD:(A;;FA;;;PU)", "PU"},
      {"O:BAD:(A;;FA;;;CO)", "CO"},
      {"O:BAD:(A;OICI;GA;;;CG)", "CG"},
      {"O:BAD:(A;;FA;;;S-1-3-0)", "S-1-3-0"},
      // The owner may rewrite the DACL, so it must be trusted too.
      {"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)", "owner S-1-5-21-1-2-3-1001"},
      {"O:BUD:(A;;FA;;;SY)", "owner BU"},
      {"O:COG:SYD:(A;;FA;;;SY)", "owner CO"},
      {"D:(A;;FA;;;SY)", "owner (none)"},
      {"", "owner (none)"},
      // Another Unix user's files under Wine.
      {"O:AND:(A;;FA;;;AN)", "AN"},
      {"O:AND:(A;;FR;;;AN)", "owner AN"},
  };
  for (const Case& c : cases) {
    const LowPrivilegeWrite got = lowPrivilegeWriteInSDDL(c.sddl, kOwnAccount);
    EXPECT_EQ(got.found, *c.trustee != '\0') << c.sddl;
    EXPECT_EQ(got.trustee, c.trustee) << c.sddl;
  }
  // Without the own account, the Wine user is a stranger.
  EXPECT_EQ(lowPrivilegeWriteInSDDL("O:BAD:(A;;FA;;;S-1-5-21-0-0-0-1000)", "").trustee,
            "S-1-5-21-0-0-0-1000");
  EXPECT_EQ(lowPrivilegeWriteInSDDL("O:S-1-5-21-0-0-0-1000D:", "S-1-5-18").trustee,
            "owner S-1-5-21-0-0-0-1000");
}

// Who else may read a file's content, each once, in DACL order.
TEST(ReadersInSddl, NamesEveryOtherReader) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-0-0-0-1000)", {}},
      {"D:(A;;0x1200a9;;;BU)(A;;FR;;;S-1-5-21-1-2-3-1001)(A;;GR;;;AU)(A;;GA;;;WD)",
       {"BU", "S-1-5-21-1-2-3-1001", "AU", "WD"}},
      {"D:(A;;0x1;;;BU)(A;;CC;;;BU)", {"BU"}},  // read data alone
      // No read of the content: synchronize, read attributes or control.
      {"D:(A;;0x100000;;;WD)(A;;0x80;;;WD)(A;;RC;;;WD)", {}},
      {"D:(D;;FA;;;WD)(A;OICIIO;FA;;;BU)", {}},
      {"D:(A;;ZZ;;;BU)(A;;0xZ;;;AU)", {"BU", "AU"}},
      {"D:(A;;FR;;;SY)(a;;FR;;;WD)", {"unreadable entry (a;;FR;;;WD)"}},
      // An entry it cannot read is named, and the entries after it are read.
      {"D:(A;;FR;;;s-1-5-11)(A;;FR;;;BU)", {"unreadable entry (A;;FR;;;s-1-5-11)", "BU"}},
      // Text outside the entries ends the reading there.
      {"D:(A;;FR;;;BU) (A;;FR;;;AU)", {"BU", "unreadable entry  (A;;FR;;;AU)"}},
  };
  for (const auto& [sddl, want] : cases) {
    EXPECT_EQ(readersInSDDL(sddl, kOwnAccount), want) << sddl;
  }
}

// Whatever the reader cannot cut into entries, or cannot read in an entry,
// counts as write access: it must never hide the entries after it.
TEST(LowPrivilegeWriteInSddl, UnreadableTextCountsAsWrite) {
  const std::pair<const char*, const char*> cases[] = {
      // An odd double quote, inside or outside a group.
      {"D:(XA;;FR;;;SY;(@User.dept == \"x))(A;;FA;;;WD)",
       "unreadable entry (XA;;FR;;;SY;(@User.dept == \"x))(A;;FA;;;WD)"},
      {"D:\"(A;;FA;;;WD)", "unreadable entry \"(A;;FA;;;WD)"},
      // Unbalanced parentheses.
      {"D:(A;;FA;;;SY)(A;;FA;;;WD", "unreadable entry (A;;FA;;;WD"},
      {"D:(A;;FA;;;SY)((A;;FA;;;WD)", "unreadable entry ((A;;FA;;;WD)"},
      {"D:(A;;FA;;;SY))(A;;FA;;;WD)", "unreadable entry )(A;;FA;;;WD)"},
      // Entry types in another case or after blanks; unknown types.
      {"D:(a;;FA;;;WD)", "unreadable entry (a;;FA;;;WD)"},
      {"D:( A;;FA;;;WD)", "unreadable entry ( A;;FA;;;WD)"},
      {"D:(A ;;FA;;;WD)", "unreadable entry (A ;;FA;;;WD)"},
      {"D:(d;;FA;;;WD)", "unreadable entry (d;;FA;;;WD)"},
      {"D:(Q;;FA;;;SY)", "unreadable entry (Q;;FA;;;SY)"},
      // Too few fields.
      {"D:(A;;FA;;WD)", "unreadable entry (A;;FA;;WD)"},
      {"D:(A)", "unreadable entry (A)"},
      {"D:()", "unreadable entry ()"},
      // Flags it cannot read are never taken as inherit-only.
      {"D:(A;io;FA;;;SY)", "unreadable entry (A;io;FA;;;SY)"},
      {"D:(A;OICI IO;FA;;;SY)", "unreadable entry (A;OICI IO;FA;;;SY)"},
      {"D:(A;0x8;FA;;;SY)", "unreadable entry (A;0x8;FA;;;SY)"},
      {"D:(A;OIC;FA;;;SY)", "unreadable entry (A;OIC;FA;;;SY)"},
      // Text outside an entry, anywhere: the converter writes none.
      {"D:A;;FA;;;BU", "unreadable entry A;;FA;;;BU"},
      {"D:PAI junk (A;;FA;;;SY)", "unreadable entry  junk (A;;FA;;;SY)"},
      {"D:ZZZ(A;;FA;;;SY)", "unreadable entry ZZZ(A;;FA;;;SY)"},
      {"D:(A;;FA;;;SY) (A;;FA;;;SY)", "unreadable entry  (A;;FA;;;SY)"},
      {"D:(A;;FA;;;SY)\t", "unreadable entry \t"},
      {"D:(A;;FA;;;SY)x", "unreadable entry x"},
      {"D:(A;;FA;;;SY)D:(A;;FA;;;SY)", "unreadable entry D:(A;;FA;;;SY)"},
      {"D:(A;;FA;;;SY)G:SY", "unreadable entry G:SY"},
      // Control flags the converter does not write, or not in its order.
      {"D:AIP(A;;FA;;;SY)", "unreadable entry P(A;;FA;;;SY)"},
      {"D:PP(A;;FA;;;SY)", "unreadable entry P(A;;FA;;;SY)"},
      {"D:AIAR(A;;FA;;;SY)", "unreadable entry AR(A;;FA;;;SY)"},
      {"D:pai(A;;FA;;;SY)", "unreadable entry pai(A;;FA;;;SY)"},
      {"D:NO_ACCESS_CONTROL(A;;FA;;;WD)", "unreadable entry (A;;FA;;;WD)"},
      // Trustees in another case, with blanks or tabs around them, or SIDs
      // the converter would write otherwise.
      {"D:(A;;FA;;;au)", "unreadable entry (A;;FA;;;au)"},
      {"D:(A;;FA;;;Wd)", "unreadable entry (A;;FA;;;Wd)"},
      {"D:(A;;FA;;;s-1-5-11)", "unreadable entry (A;;FA;;;s-1-5-11)"},
      {"D:(A;;FA;;; S-1-1-0 )", "unreadable entry (A;;FA;;; S-1-1-0 )"},
      {"D:(A;;FA;;;\tWD)", "unreadable entry (A;;FA;;;\tWD)"},
      {"D:(A;;FA;;;BU\t)", "unreadable entry (A;;FA;;;BU\t)"},
      {"D:(A;;FR;;;sy)", "unreadable entry (A;;FR;;;sy)"},  // even a trusted one
      {"D:(A;;FA;;;S-1-05-11)", "unreadable entry (A;;FA;;;S-1-05-11)"},
      {"D:(A;;FA;;;S-1-5--11)", "unreadable entry (A;;FA;;;S-1-5--11)"},
      {"D:(A;;FA;;;S-1-5-11-)", "unreadable entry (A;;FA;;;S-1-5-11-)"},
      {"D:(A;;FA;;;S-2-5-11)", "unreadable entry (A;;FA;;;S-2-5-11)"},
      {"D:(A;;FA;;;)", "unreadable entry (A;;FA;;;)"},
      {"D:(D;;FA;;;wd)", "unreadable entry (D;;FA;;;wd)"},  // denied entries are read too
      // More fields than the entry's type has.
      {"D:(A;;FA;;;SY;)", "unreadable entry (A;;FA;;;SY;)"},
      {"D:(A;;FR;;;SY;WD)", "unreadable entry (A;;FR;;;SY;WD)"},
      {"D:(A;;FR;;;SY;(Member_of {SID(BA)}))",
       "unreadable entry (A;;FR;;;SY;(Member_of {SID(BA)}))"},
      {"D:(XA;;FR;;;SY;(Member_of {SID(BA)});WD)",
       "unreadable entry (XA;;FR;;;SY;(Member_of {SID(BA)});WD)"},
      {"D:(XA;;FR;;;SY;(Member_of {SID(BA)})(x))",
       "unreadable entry (XA;;FR;;;SY;(Member_of {SID(BA)})(x))"},
      {"D:(XA;;FR;;;SY;)", "unreadable entry (XA;;FR;;;SY;)"},
      // Masks that do not parse or overflow.
      {"D:(A;;0x;;;WD)", "WD"},
      {"D:(A;;0xG0;;;WD)", "WD"},
      {"D:(A;;0x1000000A9;;;WD)", "WD"},
      {"D:(A;;0x1FFFFFFFFFFFFFFFF;;;BU)", "BU"},
  };
  for (const auto& [sddl, trustee] : cases) {
    const LowPrivilegeWrite got = lowPrivilegeWriteInSDDL(Owned(sddl), kOwnAccount);
    EXPECT_TRUE(got.found) << sddl;
    EXPECT_EQ(got.trustee, trustee) << sddl;
  }
  // The owner and the parts around it are held to the same form.
  const std::pair<const char*, const char*> whole[] = {
      {"O:ba", "unreadable entry ba"},
      {"O: BAD:(A;;FA;;;SY)", "unreadable entry  BAD:(A;;FA;;;SY)"},
      {"O:BA D:(A;;FA;;;SY)", "unreadable entry  D:(A;;FA;;;SY)"},
      {"O:CO G:SYD:(A;;FA;;;SY)", "unreadable entry  G:SYD:(A;;FA;;;SY)"},
      {"O:S-1-5-32-0544D:", "unreadable entry S-1-5-32-0544D:"},
      {"xO:BAD:(A;;FA;;;SY)", "unreadable entry xO:BAD:(A;;FA;;;SY)"},
      {" O:BAD:(A;;FA;;;SY)", "unreadable entry  O:BAD:(A;;FA;;;SY)"},
      {"D:(A;;FA;;;SY)O:BA", "unreadable entry O:BA"},
      {"O:BAO:SYD:", "unreadable entry O:SYD:"},
      {"O:", "unreadable entry "},
  };
  for (const auto& [sddl, trustee] : whole) {
    const LowPrivilegeWrite got = lowPrivilegeWriteInSDDL(sddl, kOwnAccount);
    EXPECT_TRUE(got.found) << sddl;
    EXPECT_EQ(got.trustee, trustee) << sddl;
  }
}

// What the system's converter writes is read: the forms of Windows, those
// Wine writes for the files of a Unix user, and the guide's examples.
TEST(LowPrivilegeWriteInSddl, TheConvertersOwnFormsPass) {
  const char* const cases[] = {
      "O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
      "O:BAG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)",
      "O:BAD:PARAI(A;;FA;;;SY)",
      "O:BAD:ARAI(A;;FA;;;SY)",
      "O:BAD:AR(A;;FA;;;SY)",
      "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIIO;GA;;;CO)",
      "O:BAD:",
      "O:BAD:NO_ACCESS_CONTROL",
      "O:BAD:PNO_ACCESS_CONTROL",
      "O:BA",
      "O:S-1-5-21-0-0-0-1000D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-0-0-0-1000)(A;;0x1200a9;;;WD)",
      "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)"
      "(A;OICI;0x1200a9;;;WD)",
      "O:S-1-5-21-0-0-0-1000G:S-1-5-21-0-0-0-513D:(A;;FA;;;S-1-5-21-0-0-0-1000)",
      "O:SYD:(A;OICINPIOIDSAFA;FA;;;WD)(A;;GXGR;;;WD)(D;;FA;;;WD)",
      "O:SYD:(A;;FA;;;SY)S:(AU;SAFA;FA;;;WD)",
      "O:SYD:(XA;;FR;;;WD;(Member_of {SID(BA)}))(XA;;FR;;;WD)(RA;;;;;WD;(\"x\",TX,0x0,\"a;b\"))",
  };
  for (const char* sddl : cases) {
    const LowPrivilegeWrite got = lowPrivilegeWriteInSDDL(sddl, kOwnAccount);
    EXPECT_FALSE(got.found) << sddl << ": " << got.trustee;
  }
}

}  // namespace
}  // namespace orvel::dll_security
