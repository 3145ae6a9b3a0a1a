#include "l18n/l18n.h"

#include <gtest/gtest.h>

namespace orvel::l18n {
namespace {

TEST(L18nTest, EnglishGroupsDigits) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {l18n::Sprintf("%d B", 1023), "1,023 B"},
      {l18n::Sprintf("%d", 999), "999"},
      {l18n::Sprintf("%d", 1234), "1,234"},
      {l18n::Sprintf("%d", -1234567), "-1,234,567"},
      {l18n::Sprintf("%d", uint64_t{18446744073709551615u}), "18,446,744,073,709,551,615"},
      {l18n::Sprintf("%.2f KiB", 1.5), "1.50 KiB"},
      {l18n::Sprintf("%.2f", 1234.5678), "1,234.57"},
      {l18n::Sprintf("%s: %q", "Invalid port", "70000"), "Invalid port: \"70000\""},
      {l18n::Sprintf("%s", "12345"), "12345"},  // text is not a number
      {l18n::Sprintf("%v", Error("at input byte 1234")), "at input byte 1234"},
      {l18n::Sprintf("100%% %d"), "100% %!d(MISSING)"},
      {l18n::Sprintf("x", 1, "y"), "x%!(EXTRA int=1, string=y)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(L18nTest, FormatIsItsOwnCatalogueEntry) {
  EXPECT_EQ(lookup("Invalid MTU"), "Invalid MTU");
  EXPECT_EQ(lookup("[UnitSeparator]"), ", ");
  EXPECT_EQ(Language(), "en");
}

TEST(L18nTest, LanguageChoice) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(chooseLanguage(Names{"de-DE", "en-US"}), "en");
  EXPECT_EQ(chooseLanguage(Names{"fr-FR"}), "en");
  EXPECT_EQ(chooseLanguage(Names{}), "en");
  EXPECT_EQ(chooseLanguage(Result<Names>(Error("no list"))), "en");
}

// The shipped catalogue has English only, so the matching shows only with a
// catalogue of several languages.
TEST(L18nTest, LanguageMatchingWithSeveralLanguages) {
  using Names = std::vector<std::string>;
  constexpr std::string_view kLanguages[] = {"en", "de", "fr-CA", "pt-BR"};
  struct Case {
    Names preferred;
    const char* want;
  };
  const Case cases[] = {
      {{"de-DE", "en-US"}, "de"},  // equally good: the earlier preference wins
      {{"en-US", "de"}, "de"},     // an exact match beats an earlier base match
      {{"fr-FR", "fr-CA"}, "fr-CA"},
      {{"fr-FR"}, "fr-CA"},  // the base language is enough
      {{"pt-PT", "en-GB"}, "pt-BR"},
      {{"DE-at"}, "de"},        // letter case does not matter
      {{"ja-JP", "ko"}, "en"},  // nothing matches
      {{"-DE"}, "en"},          // no base language
      {{}, "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseLanguage(c.preferred, kLanguages), c.want)
        << ::testing::PrintToString(c.preferred);
  }
  EXPECT_EQ(chooseLanguage(Result<Names>(Error("no list")), kLanguages), "en");
}

TEST(L18nTest, OtherLanguagesDoNotGroupHere) {
  EXPECT_EQ(formatIn("und", "%d", {1234}), "1234");
  EXPECT_EQ(formatIn("en-GB", "%d", {1234}), "1,234");
}

}  // namespace
}  // namespace orvel::l18n
