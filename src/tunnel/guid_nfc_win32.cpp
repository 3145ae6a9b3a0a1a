#include <windows.h>

#include <string>

#include "base/utf.h"
#include "tunnel/guid_nfc.h"

namespace orvel::tunnel {

std::string NormalizeNFC(std::string_view text) {
  if (text.empty()) return std::string();
  const std::u16string source = Utf8ToUtf16(text);
  const auto* source_wide = reinterpret_cast<const wchar_t*>(source.data());
  const int source_length = static_cast<int>(source.size());
  // The first call gives an estimate; the result can still need more room,
  // which the system reports with ERROR_INSUFFICIENT_BUFFER and a new
  // estimate.
  int capacity = NormalizeString(NormalizationC, source_wide, source_length, nullptr, 0);
  for (int attempt = 0; capacity > 0 && attempt < 8; ++attempt) {
    std::u16string normalised(static_cast<size_t>(capacity), u'\0');
    const int length = NormalizeString(NormalizationC, source_wide, source_length,
                                       reinterpret_cast<wchar_t*>(normalised.data()), capacity);
    if (length > 0) {
      normalised.resize(static_cast<size_t>(length));
      return Utf16ToUtf8(normalised);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    capacity = -length;
  }
  return std::string(text);
}

}  // namespace orvel::tunnel
