// Stepping through text in the system's 8-bit (ANSI) code page. In a
// double-byte code page a lead byte and the byte after it form one
// character, and that second byte may have the value of any ASCII
// character; only stepping by characters keeps it from being read as one.
#pragma once

namespace orvel::platform {

class AnsiText {
 public:
  virtual ~AnsiText() = default;

  // CharNextA(position): the start of the character after the one at
  // `position` in a NUL-terminated text. At the terminating NUL it returns
  // `position` itself, so stepping never passes the end.
  virtual const char* NextCharacter(const char* position) = 0;
};

// The system's ANSI code page; lives for the whole process.
AnsiText& SystemAnsiText();

}  // namespace orvel::platform
