// Windows: the system's own text for an error code.
#include <windows.h>

#include "base/error.h"
#include "base/utf.h"

namespace orvel {

std::string WindowsErrorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // `buffer`, so the argument is really a pointer to a pointer, hence the cast.
  DWORD length = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) {
    // US English may not be installed; language 0 lets the system pick one that is.
    length =
        FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  }
  if (length == 0 || buffer == nullptr) {
    if (buffer != nullptr) LocalFree(buffer);
    return "winapi error #" + std::to_string(code);
  }
  while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r')) --length;
  // The returned string owns its bytes, so the system's buffer can be freed right afterwards.
  std::string text =
      Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
  LocalFree(buffer);
  return text;
}

}  // namespace orvel
