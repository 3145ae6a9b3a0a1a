/*
 * Compares the formatter's results with the texts Go produces for the same verbs and arguments.
 * The larger tests are tables of input and expected text that a loop walks through, so a new case
 * is one more row. Non-ASCII text is written as UTF-8 bytes in hex escapes, which keeps the
 * expectations independent of the source file's encoding.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;

TEST(FormatTest, VerbsAgainstGo) {
  const Error err("boom");
  struct Case {
    std::string got;
    std::string want;
  };
  // Sprintf runs while the table is built, and the loop below only compares. A missing, surplus or
  // mismatched argument is reported inside the text, as in "%!d(MISSING)", and does not make the
  // call fail. 2.005 gives "2.00" because the nearest double lies slightly below 2.005. The bytes
  // F3 A0 80 81 encode U+E0001, which lies above U+FFFF and so needs the eight-digit \U form.
  const Case cases[] = {
      {Sprintf("%s and %d", "text", 42), "text and 42"},
      {Sprintf("%v %v %v", "a", -7, err), "a -7 boom"},
      {Sprintf("%v", nullptr), "<nil>"},
      {Sprintf("%v", true), "true"},
      {Sprintf("%s", err), "boom"},
      {Sprintf("%q", "a\"b\\c\n\t\x01"), R"("a\"b\\c\n\t\x01")"},
      {Sprintf("%q", "caf\xC3\xA9"), "\"caf\xC3\xA9\""},
      {Sprintf("%q", "\xEF\xBB\xBFx"), R"("\ufeffx")"},
      {Sprintf("%q", "\xC2\xA0"), R"("\u00a0")"},
      {Sprintf("%q", "\xFF"), R"("\xff")"},
      {Sprintf("%q", "\xF3\xA0\x80\x81"), R"("\U000e0001")"},
      {Sprintf("%#q", "plain\ttext"), "`plain\ttext`"},
      {Sprintf("%#q", "has`tick"), R"("has`tick")"},
      {Sprintf("%#q", "new\nline"), R"("new\nline")"},
      {Sprintf("%.2f", 3.14159), "3.14"},
      {Sprintf("%.2f", 2.005), "2.00"},
      {Sprintf("%f", 1.5), "1.500000"},
      {Sprintf("%05d|%-4d|%x|%X|%02x", 42, 7, 255, 255, 5), "00042|7   |ff|FF|05"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("x", 1), "x%!(EXTRA int=1)"},
      {Sprintf("%d", "s"), "%!d(string=s)"},
      {Sprintf("%v", 83500ms), "1m23.5s"},
  };
  // EXPECT_EQ does not stop at a mismatch, so one run shows every row that differs.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, DurationsAgainstGo) {
  // Below one second the largest fitting unit is used, so 1100ns becomes 1.1 microseconds (C2 B5
  // is the micro sign). From one minute up the smaller units are printed even when zero, as in
  // "2h0m0s". The last row is the largest count 64 bits can hold and checks that no digit is lost.
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1100ns, "1.1\xC2\xB5s"},
      {150ms, "150ms"},
      {2200ms, "2.2s"},
      {3min + 4s, "3m4s"},
      {2h, "2h0m0s"},
      {4s, "4s"},
      {-1500ms, "-1.5s"},
      {std::chrono::nanoseconds(INT64_MAX), "2562047h47m16.854775807s"},
  };
  // The raw nanosecond count is added to a failure message to identify the row.
  for (const auto& [d, want] : cases) EXPECT_EQ(FormatDuration(d), want) << d.count();
}

TEST(FormatTest, ErrorfKeepsCause) {
  const Error cause = Error::FromWindows(87, "The parameter is incorrect.");
  const Error e = Errorf("Firewall error at %s:%d: %w", "file.cpp", 12, cause);
  EXPECT_EQ(e.Message(), "Firewall error at file.cpp:12: The parameter is incorrect.");
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_EQ(FindWindowsCode(e), 87u);
  // %v inserts the error's text only; %w also stores the error as the cause, which is why the code
  // 87 could be found above.
  EXPECT_EQ(Errorf("no cause %v", cause).Cause(), nullptr);
}

// %q and %#q decide by Unicode category which runes to escape; the expected
// texts are Go's.
TEST(FormatTest, QuoteEscapesByUnicodeCategory) {
  const std::pair<std::string, std::string> quoted[] = {
      {"\xE2\x98\xBA", "\"\xE2\x98\xBA\""},          // U+263A So
      {"e\xCC\x81", "\"e\xCC\x81\""},                // U+0301 Mn
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // U+1F600 So
      {"\xD9\xA3", "\"\xD9\xA3\""},                  // U+0663 Nd
      {"\xC2\xAD", R"("\u00ad")"},                   // soft hyphen, Cf
      {"\xE2\x80\xA8", R"("\u2028")"},               // line separator, Zl
      {"\xE3\x80\x80", R"("\u3000")"},               // ideographic space, Zs
      {"\xCD\xB8", R"("\u0378")"},                   // unassigned
      {"\xEE\x80\x80", R"("\ue000")"},               // private use
      {"\xC2\x85", R"("\u0085")"},                   // C1 control
      {"\x7F", R"("\x7f")"},
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},       // noncharacter
      {"\xF0\x9D\x90\x80", "\"\xF0\x9D\x90\x80\""},  // U+1D400 Lu
  };
  for (const auto& [in, want] : quoted) EXPECT_EQ(Sprintf("%q", in), want);

  EXPECT_EQ(Sprintf("%#q", "\xE2\x98\xBA"), "`\xE2\x98\xBA`");
  // Only control characters other than tab, a back-quote, DEL, the byte
  // order mark and invalid UTF-8 stop back-quoting.
  EXPECT_EQ(Sprintf("%#q", "\xC2\xAD"), "`\xC2\xAD`");
  // DEL rules out back-quotes, so the result falls back to the double-quoted form with escapes, as
  // it does for the next two inputs.
  EXPECT_EQ(Sprintf("%#q", "\x7F"), R"("\x7f")");
  EXPECT_EQ(Sprintf("%#q", "\xEF\xBB\xBF"), R"("\ufeff")");
  EXPECT_EQ(Sprintf("%#q", "\xFF"), R"("\xff")");
}

TEST(FormatTest, IsPrintRuneBoundaries) {
  EXPECT_TRUE(IsPrintRune(' '));
  EXPECT_FALSE(IsPrintRune('\t'));
  EXPECT_FALSE(IsPrintRune(0xA0));  // no-break space: a separator, not U+0020
  EXPECT_TRUE(IsPrintRune(0xA1));
  // Caught by the check that rejects everything from 0xE0000 up.
  EXPECT_FALSE(IsPrintRune(0x10FFFD));  // private use
  // The first surrogate, and the lower edge of the rejected range 0xD800 to 0xF8FF.
  EXPECT_FALSE(IsPrintRune(0xD800));
  // One past the last Unicode code point, 0x10FFFF.
  EXPECT_FALSE(IsPrintRune(0x110000));
  // Lies between 0xFFFF and 0xE0000, so it passes every check and reaches the final `return true`.
  EXPECT_TRUE(IsPrintRune(0x20000));  // CJK extension B
}

}  // namespace
}  // namespace orvel
