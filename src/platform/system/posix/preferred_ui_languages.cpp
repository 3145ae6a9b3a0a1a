/*
 * Turns the first non-empty locale variable into a one-entry language list, rereading the
 * environment on each call and falling back to "en-US".
 */
#include <cstdlib>
#include <string_view>

#include "platform/system/preferred_ui_languages.h"

namespace orvel::platform {
namespace {

// The POSIX locale variables name the language as "de_DE.UTF-8"; the
// Windows form is "de-DE".
class PosixPreferredUILanguages final : public PreferredUILanguages {
 public:
  Result<std::vector<std::string>> UserPreferredUILanguages() override {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') continue;
      std::string_view locale(value);
      // Cutting first lets "C.UTF-8" match "C" below; without a separator, npos keeps the whole
      // text.
      locale = locale.substr(0, locale.find_first_of(".@"));
      // Ends the search instead of trying the next variable: LC_ALL=C with LANG=de_DE gives
      // "en-US".
      if (locale == "C" || locale == "POSIX" || locale.empty()) break;
      std::string name(locale);
      for (char& c : name) {
        if (c == '_') c = '-';
      }
      return std::vector<std::string>{name};
    }
    return std::vector<std::string>{"en-US"};
  }
};

}  // namespace

PreferredUILanguages& SystemPreferredUILanguages() {
  static PosixPreferredUILanguages languages;
  return languages;
}

}  // namespace orvel::platform
