// The host's multibyte text is that of the current locale: mbrlen tells how
// many bytes the character at a position takes.
#include <climits>
#include <cwchar>

#include "platform/ui/ansi_text.h"

namespace orvel::platform {
namespace {

class PosixAnsiText final : public AnsiText {
 public:
  const char* NextCharacter(const char* position) override {
    if (*position == '\0') return position;
    std::mbstate_t state{};
    const size_t length = std::mbrlen(position, MB_LEN_MAX, &state);
    // An invalid or cut-off sequence is stepped over one byte at a time.
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
      return position + 1;
    }
    return position + length;
  }
};

}  // namespace

AnsiText& SystemAnsiText() {
  static PosixAnsiText text;
  return text;
}

}  // namespace orvel::platform
