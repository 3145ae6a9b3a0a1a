// An ANSI code page of the test's choosing, stepped the way CharNextA steps:
// a lead byte and the byte after it are one character unless that byte is
// the terminating NUL. The second byte is not checked, so any value,
// an ASCII "-" or blank included, is taken as part of the character.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "platform/ui/ansi_text.h"

namespace orvel::platform::sim {

class AnsiCodePage final : public AnsiText {
 public:
  // Inclusive ranges of lead bytes; none makes a single-byte code page.
  explicit AnsiCodePage(std::initializer_list<std::pair<uint8_t, uint8_t>> lead_byte_ranges = {});

  // Western European (1252): single-byte.
  static AnsiCodePage Western();
  // Japanese Shift-JIS (932): lead bytes 0x81-0x9F and 0xE0-0xFC.
  static AnsiCodePage ShiftJis();

  bool IsLeadByte(uint8_t byte) const { return lead_bytes_.test(byte); }

  const char* NextCharacter(const char* position) override;

 private:
  std::bitset<256> lead_bytes_;
};

}  // namespace orvel::platform::sim
