// Unicode Normalization Form C for the adapter GUID's inputs, so that names
// typed with precomposed or combining characters hash alike. Windows uses
// the system's NormalizeString; the host build uses utf8proc.
#pragma once

#include <string>
#include <string_view>

namespace orvel::tunnel {

// The NFC form of UTF-8 `text`; text that cannot be normalised is returned
// as it is.
std::string NormalizeNFC(std::string_view text);

}  // namespace orvel::tunnel
