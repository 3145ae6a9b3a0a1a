/*
 * Splits SDDL text into its owner, group, DACL and SACL parts and answers from them which parts a
 * caller asked for and whether a DACL is present or null. Both public functions split the text
 * afresh on each call. Descriptor objects only hold their text and keep a shared count of live
 * instances.
 */
#include "platform/security/sim/sddl_descriptor.h"

#include <map>

namespace orvel::platform::sim {
namespace {

// The top-level parts of an SDDL text by their letter, and what stands
// before the first under 0; parentheses group entries that may contain
// colons.
std::map<char, std::string> Parts(std::string_view sddl) {
  std::map<char, std::string> parts;
  char current = 0;
  int depth = 0;
  for (size_t i = 0; i < sddl.size(); ++i) {
    const char c = sddl[i];
    // A letter opens a part only outside parentheses and directly before a colon: "O:BAD:PAI"
    // gives "O:BA" and "D:PAI", as the A before the D has no colon after it.
    if (depth == 0 && i + 1 < sddl.size() && sddl[i + 1] == ':' &&
        (c == 'O' || c == 'G' || c == 'D' || c == 'S')) {
      current = c;
      parts[current] = std::string(1, c) + ":";
      ++i;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    parts[current] += c;
  }
  return parts;
}

}  // namespace

SddlDescriptor::SddlDescriptor(std::string key, std::string sddl,
                               std::shared_ptr<std::atomic<int>> live)
    : key_(std::move(key)), sddl_(std::move(sddl)), live_(std::move(live)) {
  // The counter is dereferenced unchecked here and in the destructor, so it must not be null.
  ++*live_;
}

SddlDescriptor::~SddlDescriptor() { --*live_; }

std::string SddlParts(std::string_view sddl, uint32_t security_information) {
  const std::map<char, std::string> parts = Parts(sddl);
  std::string kept;
  if (auto it = parts.find(0); it != parts.end()) kept += it->second;
  const std::pair<uint32_t, char> wanted[] = {{kOwnerSecurityInformation, 'O'},
                                              {kGroupSecurityInformation, 'G'},
                                              {kDaclSecurityInformation, 'D'},
                                              {0x8, 'S'}};  // SACL_SECURITY_INFORMATION
  for (const auto& [bit, letter] : wanted) {
    if ((security_information & bit) == 0) continue;
    if (auto it = parts.find(letter); it != parts.end()) kept += it->second;
  }
  return kept;
}

DaclPresence SddlDaclPresence(std::string_view sddl) {
  const std::map<char, std::string> parts = Parts(sddl);
  auto it = parts.find('D');
  if (it == parts.end()) return DaclPresence{false, false};
  // A bare "D:" still has an entry in the map, so it counts as present and not null.
  return DaclPresence{true, it->second.find("NO_ACCESS_CONTROL") != std::string::npos};
}

}  // namespace orvel::platform::sim
