// UTF-8 <-> wchar_t text for the wide Windows calls.
#pragma once

#include <string>
#include <string_view>

#include "base/utf.h"

namespace orvel::platform::win32 {

inline std::wstring ToWide(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

inline std::string FromWide(std::wstring_view text) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace orvel::platform::win32
