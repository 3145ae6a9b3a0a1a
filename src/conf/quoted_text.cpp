#include "conf/quoted_text.h"

#include <algorithm>

#include "base/utf.h"
#include "conf/text.h"

namespace orvel::conf {
namespace {

// Why an allow-list by key with a shape inside: a key is secret because of
// the line it stands on, not because of how it looks, and a list of what is
// secret misses every line the parser cannot read (a misspelt name, a line
// outside a section, a name in other letters) as well as keys in shapes
// nobody listed (hex, one byte more, a typo). So only the values of keys we
// know to be public are shown at all. Those values are free text in places
// (a script command, a DNS search domain, an endpoint's host), and a key can
// be pasted into them; so inside them anything about as long as a key in a
// base64 alphabet is hidden too. Forty characters still catch a 32-byte key
// (43 of them) that lost a few, while the words, paths and names such
// values are made of stay readable.
constexpr size_t kShapeRun = 40;

// A 32-byte key in base64: 43 letters and one "=".
constexpr size_t kKeyLetters = 43;

// The keys whose values are no secret. Their names as the parser reads them.
constexpr std::string_view kShownKeys[] = {
    "address",    "dns",        "mtu",      "table",
    "listenport", "allowedips", "endpoint", "persistentkeepalive",
    "publickey",  "preup",      "postup",   "predown",
    "postdown",
};

bool isShownKey(std::string_view key) {
  const std::string lower = toLower(trimSpace(key));
  return std::find(std::begin(kShownKeys), std::end(kShownKeys), lower) != std::end(kShownKeys);
}

bool isPublicKey(std::string_view key) { return toLower(trimSpace(key)) == "publickey"; }

// Both base64 alphabets: the standard one and the URL-safe one.
bool isKeyLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '-' || c == '_';
}

// The shown value with every run of kShapeRun or more key letters (and the
// padding right after it) hidden. `public_key`: a value that is nothing but
// one key's worth of letters (a typo in a public key included) is that
// public key, shown as it is; anything longer may have a secret glued on.
std::string hideKeyShapes(std::string_view value, bool public_key) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    if (!isKeyLetter(value[i])) {
      out += value[i++];
      continue;
    }
    size_t end = i;
    while (end < value.size() && isKeyLetter(value[end])) ++end;
    const size_t letters = end - i;
    for (int pad = 0; pad < 2 && end < value.size() && value[end] == '='; ++pad) ++end;
    const bool one_key =
        i == 0 && end == value.size() && letters == kKeyLetters && end - i - letters <= 1;
    if (letters >= kShapeRun && !(public_key && one_key)) {
      out += kHiddenText;
    } else {
      out += value.substr(i, end - i);
    }
    i = end;
  }
  return out;
}

// A line splits into its name, the separator after it, and its value. With
// an "=" the separator is that "=" with the blanks around it; without one it
// is the white space after the line's first word, and the rest is the value.
struct SplitLine {
  std::string_view name;
  std::string_view separator;
  std::string_view value;
};

size_t spaceEnd(std::string_view text, size_t at) {
  while (at < text.size()) {
    const DecodedRune d = DecodeUtf8(text.substr(at));
    if (d.size == 0 || (d.rune == kRuneError && d.size == 1) || !isSpace(d.rune)) break;
    at += d.size;
  }
  return at;
}

SplitLine splitLine(std::string_view line) {
  const size_t equals = line.find('=');
  if (equals != std::string_view::npos) {
    const std::string_view name = line.substr(0, equals);
    const std::string_view trimmed = trimSpace(name);
    // The name's trailing blanks belong to the separator.
    const size_t name_end = trimmed.empty() ? 0 : trimmed.data() + trimmed.size() - line.data();
    const size_t value_start = spaceEnd(line, equals + 1);
    return {line.substr(0, name_end), line.substr(name_end, value_start - name_end),
            line.substr(value_start)};
  }
  size_t word_end = 0;
  while (word_end < line.size()) {
    const DecodedRune d = DecodeUtf8(line.substr(word_end));
    if (d.size == 0) break;
    if (!(d.rune == kRuneError && d.size == 1) && isSpace(d.rune)) break;
    word_end += d.size;
  }
  const size_t value_start = spaceEnd(line, word_end);
  return {line.substr(0, word_end), line.substr(word_end, value_start - word_end),
          line.substr(value_start)};
}

std::string hideLine(std::string_view line, bool in_section) {
  const SplitLine split = splitLine(line);
  std::string out = hideKeyShapes(split.name, false);
  out += split.separator;
  if (split.value.empty()) return out;
  // Without an "=" nothing says what the rest is; outside a section the
  // line is no configuration at all.
  const bool has_equals = split.separator.find('=') != std::string_view::npos;
  if (in_section && has_equals && isShownKey(split.name)) {
    out += hideKeyShapes(split.value, isPublicKey(split.name));
  } else {
    out += kHiddenText;
  }
  return out;
}

}  // namespace

std::string hideSecrets(std::string_view text, const TextPlace& place) {
  // A UTF-16 file is first parsed as bytes, a zero byte between the
  // letters; the rule reads it without them. Text that keeps nothing back
  // is returned as it was.
  std::string squeezed;
  const bool has_zero = text.find('\0') != std::string_view::npos;
  if (has_zero) {
    std::remove_copy(text.begin(), text.end(), std::back_inserter(squeezed), '\0');
  }
  const std::string_view readable = has_zero ? std::string_view(squeezed) : text;
  std::string shown;
  switch (place.kind_) {
    case TextPlace::Kind::kLine:
      shown = hideLine(readable, place.in_section_);
      break;
    case TextPlace::Kind::kName:
      shown = hideKeyShapes(readable, false);
      break;
    case TextPlace::Kind::kValue:
      if (readable.empty()) return std::string(text);
      shown = isShownKey(place.key_) ? hideKeyShapes(readable, isPublicKey(place.key_))
                                     : std::string(kHiddenText);
      break;
  }
  return shown == readable ? std::string(text) : shown;
}

}  // namespace orvel::conf
