#include "platform/files/config_file.h"

#include <windows.h>

#include "base/format.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

class Win32ConfigFileReader final : public ConfigFileReader {
 public:
  Result<std::string> ReadFile(std::string_view path) override {
    const win32::UniqueFileHandle file(CreateFileW(win32::ToWide(path).c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      return Errorf("open %s: %w", path, win32::LastError());
    }
    std::string content;
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
        return Errorf("read %s: %w", path, win32::LastError());
      }
      if (got == 0) break;
      content.append(buffer, got);
    }
    return content;
  }
};

}  // namespace

ConfigFileReader& SystemConfigFileReader() {
  static Win32ConfigFileReader reader;
  return reader;
}

}  // namespace orvel::platform
