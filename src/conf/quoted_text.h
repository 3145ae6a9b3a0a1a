// Configuration text as a message, a log line or a tool's output may quote
// it. Every local user may read the ring log, and tool output goes into
// tickets and chats, so every such text goes through hideSecrets first.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orvel::conf {

// Where a quoted text stands in the configuration; what of it may be shown
// follows from that.
class TextPlace {
 public:
  // A whole line (trimmed) inside a section, or before any section header.
  static TextPlace LineInSection() { return TextPlace(Kind::kLine, true, {}); }
  static TextPlace LineOutsideSection() { return TextPlace(Kind::kLine, false, {}); }
  // A key's name on its own (as written or lower-cased), or a text of the
  // same standing such as the tunnel name.
  static TextPlace Name() { return TextPlace(Kind::kName, false, {}); }
  // The value of the key `key` (any letter case), or a part of that value.
  static TextPlace ValueOf(std::string_view key) { return TextPlace(Kind::kValue, false, key); }
  // A script command: the value of PreUp, PostUp, PreDown or PostDown.
  static TextPlace ScriptCommand() { return ValueOf("postup"); }

 private:
  enum class Kind { kLine, kName, kValue };
  TextPlace(Kind kind, bool in_section, std::string_view key)
      : kind_(kind), in_section_(in_section), key_(key) {}

  Kind kind_;
  bool in_section_;
  std::string key_;

  friend std::string hideSecrets(std::string_view text, const TextPlace& place);
};

// `text` as it may be shown: the value of a key that is not on the list of
// shown keys becomes "(hidden)", and so does any run of 40 or more base64
// characters in what is shown, except a public key's value that is one
// key's worth of them (a mistyped public key stays readable). Names and
// separators stay as written; where no value was given nothing is added.
// The zero bytes of UTF-16 text read as bytes are dropped first.
std::string hideSecrets(std::string_view text, const TextPlace& place);

// The text that stands for a hidden value.
inline constexpr std::string_view kHiddenText = "(hidden)";

}  // namespace orvel::conf
