/*
 * Fetches the user's preferred UI languages in two calls, the first for the buffer size and the
 * second for the names, then splits the list into UTF-8 strings.
 */
#include "platform/system/preferred_ui_languages.h"

#include <windows.h>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

class Win32PreferredUILanguages final : public PreferredUILanguages {
 public:
  Result<std::vector<std::string>> UserPreferredUILanguages() override {
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size)) {
      return win32::LastError();
    }
    std::vector<wchar_t> buffer(size);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) {
      return win32::LastError();
    }
    // A list of NUL-terminated names that ends with an empty one.
    std::vector<std::string> names;
    const wchar_t* p = buffer.data();
    const wchar_t* end = buffer.data() + buffer.size();
    while (p < end && *p != L'\0') {
      // The view ends at the name's NUL, and the extra 1 steps over it. For "de-DE", "en-US" and
      // the closing NUL, p moves from 0 to 6 to 12 and stops there.
      const std::wstring_view name(p);
      names.push_back(win32::FromWide(name));
      p += name.size() + 1;
    }
    return names;
  }
};

}  // namespace

PreferredUILanguages& SystemPreferredUILanguages() {
  static Win32PreferredUILanguages languages;
  return languages;
}

}  // namespace orvel::platform
