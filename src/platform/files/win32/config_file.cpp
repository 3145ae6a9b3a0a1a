#include "platform/files/config_file.h"

#include <windows.h>

#include "base/utf.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

struct FileHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~FileHandle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

class Win32ConfigFileReader final : public ConfigFileReader {
 public:
  Result<std::string> ReadFile(std::string_view path) override {
    std::u16string w = Utf8ToUtf16(path);
    FileHandle file;
    file.h = CreateFileW(reinterpret_cast<const wchar_t*>(w.c_str()), GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) {
      return win32::LastError().Wrap("open " + std::string(path));
    }
    std::string content;
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(file.h, buffer, sizeof buffer, &got, nullptr)) {
        return win32::LastError().Wrap("read " + std::string(path));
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
