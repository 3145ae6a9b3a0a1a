// UTF-8 and UTF-16 <-> wchar_t text for the wide Windows calls. On Windows
// wchar_t is one UTF-16 unit, so UTF-16 text only changes its type.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf.h"

namespace orvel::platform::win32 {

inline std::wstring ToWide(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

inline std::wstring ToWide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

// The same text seen as UTF-16, without a copy.
inline std::u16string_view AsUtf16(std::wstring_view text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

inline std::u16string ToUtf16(std::wstring_view text) { return std::u16string(AsUtf16(text)); }

inline std::string FromWide(std::wstring_view text) { return Utf16ToUtf8(AsUtf16(text)); }

// NUL-terminated UTF-8 into a buffer of the caller's, without allocating:
// for code that runs when the heap may be broken (a crash report). False
// when the text does not fit.
inline bool FromWideInto(const wchar_t* text, char* out, size_t room) {
  return ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out, static_cast<int>(room), nullptr,
                               nullptr) > 0;
}

}  // namespace orvel::platform::win32
