/*
 * Steps through ANSI text with the system's own CharNextA, which is bound on the first step; if it
 * is missing, that step ends the process.
 */
#include "platform/ui/ansi_text.h"

#include <windows.h>

#include "platform/win32/system_function.h"

namespace orvel::platform {
namespace {

win32::SystemFunction<decltype(&::CharNextA)> char_next_a{L"user32.dll", "CharNextA"};

class Win32AnsiText final : public AnsiText {
 public:
  const char* NextCharacter(const char* position) override { return char_next_a.Get()(position); }
};

}  // namespace

AnsiText& SystemAnsiText() {
  static Win32AnsiText text;
  return text;
}

}  // namespace orvel::platform
