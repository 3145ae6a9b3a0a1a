#include "platform/system/preferred_ui_languages.h"

#include <windows.h>

#include "base/utf.h"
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
      std::u16string_view name(reinterpret_cast<const char16_t*>(p));
      names.push_back(Utf16ToUtf8(name));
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
