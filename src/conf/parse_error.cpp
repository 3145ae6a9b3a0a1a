#include "conf/parse_error.h"

#include <vector>

#include "base/utf.h"
#include "conf/base64.h"
#include "conf/key.h"
#include "conf/text.h"
#include "l18n/l18n.h"

namespace orvel::conf {
namespace {

constexpr std::string_view kHiddenValue = "(hidden)";

bool IsBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Where the first name of a secret key (as the parser reads key names: each
// code point lower-cased on its own, so "PRIVATEKEY" or one with a Kelvin
// sign counts) ends in `text`, or npos.
size_t SecretKeyNameEnd(std::string_view text) {
  static constexpr std::string_view kNames[] = {"privatekey", "presharedkey"};
  // The lower-cased text, and for each of its bytes the end of the code
  // point of `text` it came from.
  std::string lower;
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size();) {
    const DecodedRune d = DecodeUtf8(text.substr(i));
    AppendUtf8(lower, toLowerRune(d.rune));
    i += d.size;
    ends.resize(lower.size(), i);
  }
  size_t start = std::string::npos;
  size_t end = 0;
  for (std::string_view name : kNames) {
    const size_t at = lower.find(name);
    if (at < start) {
      start = at;
      end = at + name.size();
    }
  }
  if (start == std::string::npos) return start;
  return ends[end - 1];
}

// The text with what follows a secret key's name hidden, keeping the blanks
// and "=" right after the name.
std::string HideAfter(std::string_view text, size_t name_end) {
  size_t value = name_end;
  while (value < text.size() && (text[value] == ' ' || text[value] == '\t' || text[value] == '=')) {
    ++value;
  }
  return std::string(text.substr(0, value)) + std::string(kHiddenValue);
}

// Whether `text` begins, after blanks, with the name of the public key: the
// one key whose value is no secret.
bool NamesPublicKey(std::string_view text) {
  const std::string lower = toLower(trimSpace(text));
  return lower.rfind("publickey", 0) == 0 &&
         (lower.size() == 9 || lower[9] == ' ' || lower[9] == '\t' || lower[9] == '=');
}

// Every run of base64 letters (with its padding) that decodes to a key's 32
// bytes, hidden.
std::string HideKeyValues(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsBase64Letter(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsBase64Letter(text[end])) ++end;
    while (end < text.size() && text[end] == '=') ++end;
    const std::string_view run = text.substr(i, end - i);
    Result<std::vector<uint8_t>> bytes = decodeBase64(run);
    if (!bytes.ok() && run.back() != '=') bytes = decodeBase64(std::string(run) + "=");
    if (bytes.ok() && bytes->size() == kKeyLength) {
      out += kHiddenValue;
    } else {
      out += run;
    }
    i = end;
  }
  return out;
}

}  // namespace

std::string hideSecrets(std::string_view text) {
  // A UTF-16 text read as bytes has a zero byte between the letters: a
  // secret there is found, and hidden, without them.
  if (text.find('\0') != std::string_view::npos) {
    std::string squeezed;
    for (char c : text) {
      if (c != '\0') squeezed += c;
    }
    std::string hidden = hideSecrets(squeezed);
    return hidden == squeezed ? std::string(text) : hidden;
  }
  const size_t name_end = SecretKeyNameEnd(text);
  if (name_end != std::string::npos) return HideAfter(text, name_end);
  if (NamesPublicKey(text)) return std::string(text);
  return HideKeyValues(text);
}

std::string ParseError::Message() const {
  return l18n::Sprintf("%s: %q", why, public_key ? offender : hideSecrets(offender));
}

orvel::Error ParseError::ToError() const { return orvel::Error::OfKind(kParseError, Message()); }

}  // namespace orvel::conf
