/*
 * Reads the running system's version from ntdll and its server levels from the registry.
 * RtlGetVersion is used because, unlike GetVersionEx, its answer does not depend on the
 * application's manifest.
 */
#include "platform/system/os_version.h"

#include <windows.h>

#include "platform/win32/native_handles.h"
#include "platform/win32/system_function.h"

namespace orvel::platform {
namespace {

using RtlGetVersionFn = LONG(NTAPI*)(OSVERSIONINFOEXW*);
win32::SystemFunction<RtlGetVersionFn> rtl_get_version{L"ntdll.dll", "RtlGetVersion"};

// Gives nothing unless the value is a REG_DWORD of exactly 4 bytes; the type test matters because
// a short string or binary value would also fit the buffer.
std::optional<uint32_t> readDword(HKEY key, const wchar_t* name) {
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

class Win32OsVersionApi final : public OsVersionApi {
 public:
  OsVersionInfo GetVersion() override {
    OSVERSIONINFOEXW raw{};
    // The size tells the system which structure it was given, and must be set before the call.
    raw.dwOSVersionInfoSize = sizeof raw;
    rtl_get_version.Get()(&raw);  // documented to always succeed
    OsVersionInfo info;
    info.major = raw.dwMajorVersion;
    info.minor = raw.dwMinorVersion;
    info.build = raw.dwBuildNumber;
    info.product_type = raw.wProductType;
    return info;
  }

  std::optional<ServerLevels> ReadServerLevels() override {
    win32::UniqueRegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Server\\ServerLevels", 0,
                      KEY_READ, key.Put()) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The key exists, so a result is returned even if some levels are missing; each missing one
    // stays empty by itself.
    ServerLevels levels;
    levels.nano_server = readDword(key.Get(), L"NanoServer");
    levels.server_core = readDword(key.Get(), L"ServerCore");
    levels.server_gui_shell = readDword(key.Get(), L"Server-Gui-Shell");
    return levels;
  }
};

}  // namespace

OsVersionApi& SystemOsVersionApi() {
  static Win32OsVersionApi api;
  return api;
}

}  // namespace orvel::platform
