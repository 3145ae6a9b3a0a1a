/*
 * Marks lead bytes in a bit set, which NextCharacter consults to step by two bytes or one.
 */
#include "platform/ui/sim/ansi_code_page.h"

namespace orvel::platform::sim {

AnsiCodePage::AnsiCodePage(std::initializer_list<std::pair<uint8_t, uint8_t>> lead_byte_ranges) {
  for (const auto& [first, last] : lead_byte_ranges) {
    // The counter is wider than a byte, so a range ending at 0xFF still terminates.
    for (unsigned byte = first; byte <= last; ++byte) lead_bytes_.set(byte);
  }
}

AnsiCodePage AnsiCodePage::Western() { return AnsiCodePage(); }

AnsiCodePage AnsiCodePage::ShiftJis() { return AnsiCodePage({{0x81, 0x9F}, {0xE0, 0xFC}}); }

const char* AnsiCodePage::NextCharacter(const char* position) {
  if (*position == '\0') return position;
  if (IsLeadByte(static_cast<uint8_t>(*position)) && position[1] != '\0') return position + 2;
  return position + 1;
}

}  // namespace orvel::platform::sim
