// Every text that quotes configuration text, as the ring log and the
// support tools get it: parse errors, number conversions, the script lines
// and the configuration as `tunnelconf check` prints it without secrets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conf/parser.h"
#include "conf/tests/test_keys.h"
#include "conf/writer.h"
#include "platform/process/sim/shell_processes.h"
#include "platform/time/sim/manual_clock.h"
#include "tunnel/script_hooks.h"
#include "tunnel/tests/captured_log.h"

namespace orvel::tunnel {
namespace {

using conf::keyOf;

const std::string kPrivate = keyOf(1).String();
const std::string kPublic = keyOf(2).String();
const std::string kShared = keyOf(3).String();
const std::string kHeader = "[Interface]\nPrivateKey = " + kPrivate + "\n";
// Shapes of a key that do not decode to exactly 32 bytes.
const std::string kHex(64, 'c');
const std::string kLong = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB";  // 33 bytes
const std::string kPrivateKelvin = "Private\u212Aey";  // lower-cases to "privatekey"

std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Where the text under test comes from.
enum class Output {
  kError,      // the loader's error for the file
  kCheck,      // the loaded configuration with its secrets hidden
  kSkipping,   // the log line of PostUp while scripts are not allowed
  kExecuting,  // the log line of PostUp while they are
};

struct Case {
  const char* name;
  std::string file;
  Output output;
  std::string want;
};

class QuotedConfigText : public ::testing::TestWithParam<Case> {
 protected:
  // The first line the PostUp command logs.
  std::string postUpLine(const conf::Config& config, bool allowed) {
    platform::sim::ManualClock clock;
    platform::sim::ShellProcesses processes;
    ScriptEnvironment env;
    env.processes = &processes;
    env.clock = &clock;
    env.AdminBool = [allowed](std::string_view) { return allowed; };
    (void)runScriptCommand(config.Interface.PostUp, config.Name, env);
    const std::vector<std::string> lines = log_.Lines();
    return lines.empty() ? "<nothing logged>" : lines.front();
  }

  CapturedLog log_;
};

TEST_P(QuotedConfigText, ShowsNoKey) {
  const Case& c = GetParam();
  auto config = conf::FromWgQuickWithUnknownEncoding(c.file, "wg0");
  std::string got;
  if (c.output == Output::kError) {
    got = config.ok() ? "<loaded>" : config.error().Message();
  } else {
    ASSERT_TRUE(config.ok()) << config.error().Message();
    if (c.output == Output::kCheck) got = conf::ToWgQuickWithSecretsHidden(*config);
    if (c.output == Output::kSkipping) got = postUpLine(*config, false);
    if (c.output == Output::kExecuting) got = postUpLine(*config, true);
  }
  EXPECT_EQ(got, c.want);
  for (const std::string& secret : {kPrivate, kShared, kHex, kLong}) {
    for (size_t at : {size_t{0}, size_t{22}}) {
      EXPECT_EQ(got.find(secret.substr(at, 21)), std::string::npos) << secret;
    }
  }
}

const std::string kPeer = kHeader + "[Peer]\nPublicKey = " + kPublic + "\n";
const std::string kSkip =
    "Skipping execution of script, because dangerous script execution is safely disabled: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedConfigText,
    ::testing::Values(
        // A public key's name does not make the rest of its line public.
        Case{"public_and_preshared_before_a_section", "PublicKey = " + kPublic + " " + kShared,
             Output::kError, "Line must occur in a section: \"PublicKey = (hidden)\""},
        Case{"public_and_preshared_without_equals",
             kHeader + "[Peer]\nPublicKey " + kPublic.substr(0, 43) + " " + kShared.substr(0, 43),
             Output::kError, "Config key is missing an equals separator: \"PublicKey (hidden)\""},
        // A typo outside the base64 alphabets splits a key in two short runs:
        // only the rule by key hides them.
        Case{"public_and_split_preshared_without_equals",
             kHeader + "[Peer]\nPublicKey " + kPublic.substr(0, 43) + " " + kShared.substr(0, 21) +
                 "." + kShared.substr(22, 21),
             Output::kError, "Config key is missing an equals separator: \"PublicKey (hidden)\""},
        Case{"public_key_before_a_section", "PublicKey " + kPublic.substr(0, 43), Output::kError,
             "Line must occur in a section: \"PublicKey (hidden)\""},
        Case{"public_and_preshared_as_the_value", kPeer + "PublicKey = " + kPublic + " " + kShared,
             Output::kError,
             "Invalid key: illegal base64 data at input byte 44: \"(hidden) (hidden)\""},
        // Names one typo away, and keys of other shapes.
        Case{"private_key_before_a_section", "PrivateKey = " + kPrivate, Output::kError,
             "Line must occur in a section: \"PrivateKey = (hidden)\""},
        Case{"misspelt_name_before_a_section", "Private Key = " + kPrivate, Output::kError,
             "Line must occur in a section: \"Private Key = (hidden)\""},
        Case{"hex_key_under_a_misspelt_name", "[Interface]\nPrivate Key: " + kHex, Output::kError,
             "Config key is missing an equals separator: \"Private (hidden)\""},
        Case{"unpadded_key_after_a_misspelt_name",
             "[Interface]\nPrivateKye " + kPrivate.substr(0, 43), Output::kError,
             "Config key is missing an equals separator: \"PrivateKye (hidden)\""},
        Case{"two_blanks_after_the_name", "[Interface]\nprivatekey  " + kPrivate.substr(0, 43),
             Output::kError, "Config key is missing an equals separator: \"privatekey  (hidden)\""},
        Case{"full_width_name",
             "\uFF30\uFF52\uFF49\uFF56\uFF41\uFF54\uFF45\uFF2B\uFF45\uFF59 = " + kHex,
             Output::kError,
             "Line must occur in a section: "
             "\"\uFF30\uFF52\uFF49\uFF56\uFF41\uFF54\uFF45\uFF2B\uFF45\uFF59 = (hidden)\""},
        Case{"utf16_first_line", utf16le("Private Key = " + kLong + "\r\n[Interface]\r\n"),
             Output::kError, "Line must occur in a section: \"\\xff\\xfePrivate Key = (hidden)\""},
        Case{"key_of_33_bytes_as_a_port", "[Interface]\nListenPort = " + kLong, Output::kError,
             "strconv.Atoi: parsing \"(hidden)\": invalid syntax"},
        Case{"key_and_two_letters_as_an_address",
             "[Interface]\nAddress = " + kPrivate.substr(0, 43) + "ab", Output::kError,
             "Invalid IP address: : \"(hidden)\""},
        Case{"hex_key_as_a_table", kHeader + "Table = " + kHex, Output::kError,
             "strconv.ParseUint: parsing \"(hidden)\": invalid syntax"},
        Case{"key_inside_brackets", kPeer + "Endpoint = [" + kShared + "]:1", Output::kError,
             "Brackets must contain an IPv6 address: \"[(hidden)]\""},
        Case{"key_as_an_unknown_name", "[Interface]\nPrivateKey " + kPrivate + " = x",
             Output::kError, "Invalid key for [Interface] section: \"privatekey (hidden)\""},
        // A key's padding right after the first word is the line's separator,
        // and stays.
        Case{"key_alone", kPrivate, Output::kError, "Line must occur in a section: \"(hidden)=\""},
        Case{"name_twice", "PrivateKey PrivateKey " + kPrivate, Output::kError,
             "Line must occur in a section: \"PrivateKey PrivateKey (hidden)=\""},
        Case{"name_in_any_letter_case", kPrivateKelvin + " " + kPrivate, Output::kError,
             "Line must occur in a section: \"" + kPrivateKelvin + " (hidden)=\""},
        Case{"tab_after_the_name", "[Interface]\nPRIVATEKEY\t" + kPrivate, Output::kError,
             "Key must have a value: \"PRIVATEKEY\\t(hidden)=\""},
        Case{"preshared_key_without_a_separator", "[Peer]\nPresharedKey " + kShared, Output::kError,
             "Key must have a value: \"PresharedKey (hidden)=\""},
        Case{"misspelt_name_with_a_colon", "[Interface]\nPrivate Key: " + kPrivate, Output::kError,
             "Key must have a value: \"Private Key: (hidden)=\""},
        // Nothing is hidden where nothing was given.
        Case{"name_alone", "[Interface]\nPrivateKey", Output::kError,
             "Config key is missing an equals separator: \"PrivateKey\""},
        Case{"name_and_separator", "[Interface]\nPrivateKey =   ", Output::kError,
             "Key must have a value: \"PrivateKey =\""},
        // The public key is shown as the value of its own line.
        Case{
            "mistyped_public_key", kHeader + "[Peer]\nPublicKey = " + kPublic.substr(0, 43),
            Output::kError,
            "Invalid key: illegal base64 data at input byte 40: \"" + kPublic.substr(0, 43) + "\""},
        Case{"public_key_with_a_key_glued_on",
             kHeader + "[Peer]\nPublicKey = AgICADE" + kShared.substr(0, 43), Output::kError,
             "Invalid key: illegal base64 data at input byte 48: \"(hidden)\""},
        // Keys in the values of other keys.
        Case{"script_line_skipped",
             kHeader + "PostUp = wg set %i peer " + kPublic + " preshared-key <(echo " + kShared +
                 ")",
             Output::kSkipping, kSkip + "`wg set %i peer (hidden) preshared-key <(echo (hidden))`"},
        Case{"script_line_executed", kHeader + "PostUp = echo private-key=" + kPrivate,
             Output::kExecuting, "Executing: `echo private-key=(hidden)`"},
        Case{"check_output",
             kHeader + "DNS = 1.1.1.1, " + kShared + "\nPostUp = echo " + kShared +
                 "\n[Peer]\nPublicKey = " + kPublic + "\nPresharedKey = " + kShared +
                 "\nEndpoint = " + kShared + ":51820\n",
             Output::kCheck,
             "[Interface]\nPrivateKey = (hidden)\n# PublicKey = " + keyOf(1).Public().String() +
                 "\nDNS = 1.1.1.1, (hidden)\nPostUp = echo (hidden)\n\n[Peer]\nPublicKey = " +
                 kPublic + "\nPresharedKey = (hidden)\nEndpoint = (hidden):51820\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::tunnel
