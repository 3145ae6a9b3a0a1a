/*
 * Formats user-facing text. SprintfArgs takes the format through lookup, then formatIn walks it
 * directive by directive, has orvel::SprintfArgs render each one, and adds digit separators to
 * numbers when the language is English. The language comes from chooseLanguage, which prn runs on
 * first use and whose answer it keeps, so later changes to the user's preferences have no effect.
 * That Printer is the only shared mutable state.
 */
#include "l18n/l18n.h"

#include <memory>
#include <mutex>

#include "platform/system/preferred_ui_languages.h"

namespace orvel::l18n {
namespace {

// Languages the catalogue has messages for. Only the source language.
constexpr std::string_view kCatalogueLanguages[] = {"en"};

// Ordered from worst to best, because chooseLanguage compares the values with ">".
enum class Confidence { kNo = 0, kLow = 1, kHigh = 2, kExact = 3 };

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view baseLanguage(std::string_view tag) {
  return tag.substr(0, tag.find_first_of("-_"));
}

Confidence match(std::string_view preferred, std::string_view supported) {
  if (equalFold(preferred, supported)) return Confidence::kExact;
  // Regions may differ on both sides: "fr-FR" matches "fr-CA" through "fr". The empty check stops
  // a tag such as "-DE" from matching through an empty base.
  if (!baseLanguage(preferred).empty() &&
      equalFold(baseLanguage(preferred), baseLanguage(supported))) {
    return Confidence::kHigh;
  }
  return Confidence::kNo;
}

class Printer {
 public:
  explicit Printer(std::string language) : language_(std::move(language)) {}
  const std::string& language() const { return language_; }

 private:
  std::string language_;
};

// The mutex covers the first creation. The printer is never replaced afterwards, so the returned
// reference stays good once the lock is released.
const Printer& prn() {
  static std::mutex mutex;
  static std::unique_ptr<Printer> printer;
  std::lock_guard<std::mutex> lock(mutex);
  if (!printer) {
    printer = std::make_unique<Printer>(
        chooseLanguage(platform::SystemPreferredUILanguages().UserPreferredUILanguages()));
  }
  return *printer;
}

// Inserts "," between groups of three digits of the first run of digits,
// which is the integer part of a formatted number.
void groupDigits(std::string& piece) {
  size_t start = piece.find_first_of("0123456789");
  if (start == std::string::npos) return;
  size_t end = start;
  while (end < piece.size() && piece[end] >= '0' && piece[end] <= '9') ++end;
  std::string grouped;
  for (size_t i = start; i < end; ++i) {
    // A comma goes where a multiple of three digits remains: in "-1234567" start is 1 and end is
    // 8, so before i = 2 and i = 5, giving "-1,234,567". Without "i > start", "123" would become
    // ",123".
    if (i > start && (end - i) % 3 == 0) grouped += ',';
    grouped += piece[i];
  }
  piece.replace(start, end - start, grouped);
}

bool isNumber(const FormatArg& arg) {
  return arg.type() == FormatArg::Type::kSigned || arg.type() == FormatArg::Type::kUnsigned ||
         arg.type() == FormatArg::Type::kFloat;
}

}  // namespace

std::string_view lookup(std::string_view format) {
  // The one English entry: the separator between the units of a duration
  // ("1 hour(s), 5 second(s)"). Without it the key itself would be printed.
  if (format == "[UnitSeparator]") return ", ";
  // This is a view of the caller's own characters, valid only as long as they are.
  return format;
}

std::string chooseLanguage(const Result<std::vector<std::string>>& preferred) {
  return chooseLanguage(preferred, kCatalogueLanguages);
}

std::string chooseLanguage(const Result<std::vector<std::string>>& preferred,
                           std::span<const std::string_view> languages) {
  std::string best = "en";
  if (!preferred.ok()) return best;
  Confidence best_confidence = Confidence::kNo;
  for (const std::string& name : preferred.value()) {
    for (std::string_view supported : languages) {
      Confidence c = match(name, supported);
      // Strictly greater, so a tie keeps the earlier preference, and kNo never displaces the
      // default "en".
      if (c > best_confidence) {
        best_confidence = c;
        best = std::string(supported);
      }
    }
  }
  return best;
}

std::string formatIn(std::string_view language, std::string_view format,
                     std::initializer_list<FormatArg> args) {
  const bool group = baseLanguage(language) == "en";
  std::string out;
  auto next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, percent - i);
    // The verb: flags, width, precision and the verb letter.
    size_t j = percent + 1;
    while (j < format.size() && std::string_view("+-# 0").find(format[j]) != std::string_view::npos)
      ++j;
    bool has_width = false;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
      ++j;
      has_width = true;
    }
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    }
    // Also reached when the format ends after flags, width or precision, as in "%-5."; past this
    // point format[j] is in range.
    if (j >= format.size()) {  // a lone "%" at the end
      out += orvel::SprintfArgs(format.substr(percent), {});
      break;
    }
    const char verb = format[j];
    const std::string_view directive = format.substr(percent, j + 1 - percent);
    i = j + 1;
    // Handled before the argument list is touched, so "%%" uses up no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += orvel::SprintfArgs(directive, {});
      continue;
    }
    const FormatArg& arg = *next++;
    std::string piece = orvel::SprintfArgs(directive, {arg});
    // A width rules out grouping because the piece is already padded: "%5d" turns 1234 into five
    // characters, and a comma would make six.
    if (group && !has_width && (verb == 'd' || verb == 'f') && isNumber(arg)) groupDigits(piece);
    out += piece;
  }
  if (next != args.end()) {
    // Left-over arguments show as Go shows them: "%!(EXTRA type=value)".
    constexpr std::string_view kOpen = "%!(EXTRA ";
    std::string extra;
    for (; next != args.end(); ++next) {
      // An empty format makes the argument an extra one: 1 gives "%!(EXTRA int=1)", 15 characters.
      // Dropping the 9 of kOpen and the final ")" leaves "int=1", ready to be joined with the
      // others.
      std::string one = orvel::SprintfArgs("", {*next});
      if (!extra.empty()) extra += ", ";
      extra += one.substr(kOpen.size(), one.size() - kOpen.size() - 1);
    }
    extra = std::string(kOpen) + extra + ")";
    out += extra;
  }
  return out;
}

std::string SprintfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  return formatIn(prn().language(), lookup(format), args);
}

std::string_view Language() { return prn().language(); }

}  // namespace orvel::l18n
