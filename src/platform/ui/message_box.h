// The operating system's message box, for programs that have no console to
// write to.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace orvel::platform {

// Style bits and answers of MessageBoxA.
inline constexpr uint32_t kMessageBoxOk = 0x0;  // MB_OK: an OK button only
inline constexpr int kMessageBoxAnswerOk = 1;   // IDOK

class MessageBoxApi {
 public:
  virtual ~MessageBoxApi() = default;

  // MessageBoxA(no owner window, text, caption, style): shows the box and
  // returns the answer once the user has closed it. Texts are in the ANSI
  // code page.
  virtual Result<int> ShowMessageBox(const std::string& text, const std::string& caption,
                                     uint32_t style) = 0;
};

// The operating system's message box; lives for the whole process.
MessageBoxApi& SystemMessageBoxApi();

}  // namespace orvel::platform
