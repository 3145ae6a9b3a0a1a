/*
 * Decides whether a string may serve as a tunnel name. TunnelNameIsValid runs the reserved-name
 * and special-character checks, then the length limit, then the regular expression, and the first
 * failure refuses the name. The two helper checks answer true for a name to refuse and can be
 * called alone.
 */
#include "conf/tunnel_name.h"

#include <regex>
#include <string>

namespace orvel::conf {
namespace {

constexpr std::string_view kReservedNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

constexpr std::string_view kSpecialChars = "/\\<>:\"|?*$";

// Built once, before the program's entry point runs.
const std::regex kAllowedNamesPattern("^[a-zA-Z0-9_=+.-]{1,32}$");

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool isReserved(std::string_view name) {
  // An empty name is left to the length check in TunnelNameIsValid.
  if (name.empty()) return false;
  for (std::string_view reserved : kReservedNames) {
    if (equalFoldAscii(name, reserved)) return true;
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // "com1.conf" has the stem "com1", which folds to COM1 and is refused; "com1x.conf" passes.
  const std::string_view stem = name.substr(0, dot);
  for (std::string_view reserved : kReservedNames) {
    if (equalFoldAscii(stem, reserved)) return true;
  }
  return false;
}

bool hasSpecialChars(std::string_view name) {
  for (char c : name) {
    // The cast keeps bytes from 0x80 up out of this test where char is signed; the pattern's ASCII
    // classes refuse them later.
    if (static_cast<unsigned char>(c) < 0x20) return true;  // NUL and controls
    if (kSpecialChars.find(c) != std::string_view::npos) return true;
  }
  return !name.empty() && (name.front() == '.' || name.back() == '.');
}

bool TunnelNameIsValid(std::string_view name) {
  if (isReserved(name) || hasSpecialChars(name)) return false;
  // Checked before the pattern so that a long name never reaches it.
  if (name.empty() || name.size() > 32) return false;
  return std::regex_match(name.begin(), name.end(), kAllowedNamesPattern);
}

}  // namespace orvel::conf
