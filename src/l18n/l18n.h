// The localised message formatter of the tunnel configuration. Every
// user-facing text of the configuration goes through `Sprintf`, which looks
// its format up in the message catalogue and writes numbers by the
// conventions of the language chosen once per process.
//
// The catalogue holds no translations: a lookup returns the format itself,
// and the language stays English, whose numbers group digits by three with
// "," ("1,234", "1,536.50").
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/result.h"

namespace orvel::l18n {

std::string SprintfArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return SprintfArgs(format, {FormatArg(args)...});
}

// The language of the process's formatter ("en"), chosen on first use from
// the user's preferred UI languages.
std::string_view Language();

// The catalogue's text for a format: the format itself, as there are no
// translations; only the key "[UnitSeparator]" has an (English) entry.
std::string_view lookup(std::string_view format);

// The best catalogue language for a list of preferred languages; English
// when the list is unavailable or nothing in it matches.
std::string chooseLanguage(const Result<std::vector<std::string>>& preferred);

// The same for a catalogue of `languages`: the first preferred language
// that matches one exactly, or, failing that, by its base language (de-DE
// and de-AT both match de); among equally good matches the earlier
// preferred language wins. English when nothing matches.
std::string chooseLanguage(const Result<std::vector<std::string>>& preferred,
                           std::span<const std::string_view> languages);

// Formats with the number conventions of `language`.
std::string formatIn(std::string_view language, std::string_view format,
                     std::initializer_list<FormatArg> args);

}  // namespace orvel::l18n
