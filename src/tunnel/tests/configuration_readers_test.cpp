/*
 * Checks which accounts the warning about a readable configuration file names. Each case puts a
 * file with an SDDL descriptor into a simulated file tree, sets the account the process runs as,
 * and compares the whole warning text, so order and separators count too. A second test makes the
 * lookups fail and expects silence from the warning, with the error still coming from
 * `otherReaders`.
 */
#include "tunnel/configuration_readers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/files/sim/file_tree.h"

namespace orvel::tunnel {
namespace {

constexpr const char* kPath = "C:\\Program Files\\Orvel\\Orvel_Tunnel.conf";
constexpr const char* kWarning = "Warning: the configuration file can be read by other accounts: ";
// The account of a service that does not run as LocalSystem.
constexpr const char* kOwnAccount = "S-1-5-21-1-2-3-1001";

// `sddl` is the file's owner and access list; `readers` must match the end of the warning exactly,
// entries joined by a comma and a space.
struct ReadersCase {
  const char* name;
  const char* sddl;
  // Who the process runs as.
  const char* account;
  // The accounts the warning names; null: no warning.
  const char* readers;
};

class ConfigurationReaders : public ::testing::TestWithParam<ReadersCase> {};

TEST_P(ConfigurationReaders, WarnsOfEveryOtherReaderOnce) {
  const ReadersCase& c = GetParam();
  platform::sim::SimFileTree tree;
  tree.AddFile(kPath, "[Interface]\n", c.sddl);
  tree.account_sid = c.account;
  const std::optional<std::string> warning = configurationReadersWarning(tree, kPath);
  if (c.readers == nullptr) {
    EXPECT_EQ(warning, std::nullopt);
  } else {
    EXPECT_EQ(warning, std::string(kWarning) + c.readers);
  }
  // Checked with and without a warning: a descriptor read from the tree must be released either
  // way.
  EXPECT_EQ(tree.LiveDescriptors(), 0);
}

// The access mask decides, not the entry's presence: 0x1200a9 has bit 0x1 (read data) set, so BU
// is named, while 0x100000 (synchronize) and RC (read the descriptor) leave it clear and name
// nobody.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationReaders,
    ::testing::Values(
        ReadersCase{"only_the_controlling_accounts",
                    "O:BAD:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-80-956008885-3418522649-"
                    "1831038044-1853292631-2271478464)",
                    "S-1-5-18", nullptr},
        ReadersCase{"users_read_and_execute", "O:BAD:AI(A;;FA;;;SY)(A;ID;0x1200a9;;;BU)",
                    "S-1-5-18", "BU"},
        ReadersCase{"each_reader_once_in_dacl_order",
                    "O:BAD:(A;;FR;;;AU)(A;;GR;;;S-1-5-21-9-9-9-500)(A;;FR;;;AU)(A;;FA;;;SY)",
                    "S-1-5-18", "AU, S-1-5-21-9-9-9-500"},
        ReadersCase{"generic_all_and_read_data_read", "O:BAD:(A;;GA;;;IU)(A;;0x1;;;AN)", "S-1-5-18",
                    "IU, AN"},
        ReadersCase{"own_account_is_no_other", "O:BAD:(A;;FA;;;S-1-5-21-1-2-3-1001)", kOwnAccount,
                    nullptr},
        ReadersCase{"another_service_account_is", "O:BAD:(A;;FR;;;S-1-5-21-1-2-3-1001)", "S-1-5-18",
                    "S-1-5-21-1-2-3-1001"},
        ReadersCase{"inherit_only_and_denied_entries_do_not_count",
                    "O:BAD:(A;OICIIO;GA;;;BU)(D;;FA;;;WD)(A;;FA;;;SY)", "S-1-5-18", nullptr},
        ReadersCase{"rights_that_read_no_content", "O:BAD:(A;;0x100000;;;WD)(A;;RC;;;BU)",
                    "S-1-5-18", nullptr},
        ReadersCase{"null_dacl_lets_everyone_read", "O:BAD:NO_ACCESS_CONTROL", "S-1-5-18", "WD"},
        ReadersCase{"unreadable_entry_is_named", "O:BAD:(A;;FA;;;SY)(A;;FR;;;bu)", "S-1-5-18",
                    "unreadable entry (A;;FR;;;bu)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A descriptor that cannot be read is left unremarked: the tunnel starts.
TEST(ConfigurationReadersUnread, NoWarningWhenTheDescriptorCannotBeRead) {
  // Everyone may read this file, so a missing warning below comes from the failure, not from a
  // harmless access list.
  const char* kOpen = "O:BAD:(A;;FR;;;WD)";
  {
    platform::sim::SimFileTree tree;
    tree.AddFile(kPath, "", kOpen);
    tree.FailSecurityInfo(kPath, Error::FromWindows(5));
    EXPECT_EQ(configurationReadersWarning(tree, kPath), std::nullopt);
    // The Windows code, 5 (access denied), survives here although the warning drops it.
    EXPECT_EQ(otherReaders(tree, kPath).error().WindowsCode(), 5u);
  }
  {
    platform::sim::SimFileTree tree;
    tree.AddFile(kPath, "", kOpen);
    // No descriptor at all is an error, unlike the null DACL above, which counts as WD.
    tree.NoDescriptor(kPath);
    EXPECT_EQ(otherReaders(tree, kPath).error().Message(),
              std::string("missing security descriptor: ") + kPath);
  }
  {
    platform::sim::SimFileTree tree;
    tree.AddFile(kPath, "", kOpen);
    // Here the process's own account is what cannot be found out, and the descriptor must still be
    // released.
    tree.account_sid_error = Error::FromWindows(1312);
    EXPECT_EQ(configurationReadersWarning(tree, kPath), std::nullopt);
    EXPECT_EQ(tree.LiveDescriptors(), 0);
  }
}

}  // namespace
}  // namespace orvel::tunnel
