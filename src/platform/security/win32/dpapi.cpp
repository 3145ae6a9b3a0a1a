#include "platform/security/dpapi.h"
#include "platform/win32/windows_failure.h"

#include <windows.h>

#include <dpapi.h>

#include "platform/win32/native_handles.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform {
namespace {

// crypt32.dll is no KnownDLL: imported at load time it would be looked for
// beside the executable before the installation directory is checked, so
// it is bound by name, from the system directory, when a configuration is
// first decrypted.
win32::SystemFunction<decltype(&::CryptUnprotectData)> crypt_unprotect_data{L"crypt32.dll",
                                                                            "CryptUnprotectData"};

class Win32Dpapi final : public Dpapi {
 public:
  Result<UnprotectedData> CryptUnprotectData(std::string_view blob, uint32_t flags) override {
    DATA_BLOB in{};
    in.cbData = static_cast<DWORD>(blob.size());
    // An empty input is an empty blob, not a missing one.
    static BYTE empty = 0;
    in.pbData = blob.empty() ? &empty : reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()));
    DATA_BLOB out{};
    win32::UniqueLocalMemory<LPWSTR> description;
    if (!crypt_unprotect_data.Get()(&in, description.Put(), nullptr, nullptr, nullptr, flags,
                                    &out)) {
      return win32::LastError();
    }
    const win32::UniqueLocalMemory<BYTE*> plaintext(out.pbData);
    UnprotectedData data;
    data.plaintext.assign(reinterpret_cast<const char*>(plaintext.Get()), out.cbData);
    if (description) data.description = win32::ToUtf16(description.Get());
    return data;
  }
};

}  // namespace

Dpapi& SystemDpapi() {
  static Win32Dpapi dpapi;
  return dpapi;
}

}  // namespace orvel::platform
