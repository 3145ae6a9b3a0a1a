// The kernel module list (ntdll) and file version resources (version.dll),
// both bound on first use from the system directory.
#include <windows.h>

#include "platform/system/file_versions.h"
#include "platform/system/module_list.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

using NtQuerySystemModulesFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
win32::SystemFunction<NtQuerySystemModulesFn> nt_query_system_modules{L"ntdll.dll",
                                                                      "NtQuerySystemInformation"};
win32::SystemFunction<decltype(&::GetFileVersionInfoSizeW)> get_file_version_info_size{
    L"version.dll", "GetFileVersionInfoSizeW"};
win32::SystemFunction<decltype(&::GetFileVersionInfoW)> get_file_version_info{
    L"version.dll", "GetFileVersionInfoW"};
win32::SystemFunction<decltype(&::VerQueryValueW)> ver_query_value{L"version.dll",
                                                                   "VerQueryValueW"};

// Passes the query straight to ntdll and leaves the status for the caller to judge, including the
// one for a buffer that is too short.
class Win32ModuleList final : public ModuleList {
 public:
  SystemInformation NtQuerySystemInformation(uint32_t info_class, uint32_t buffer_length) override {
    SystemInformation out;
    // The buffer starts as zeros and keeps the requested length whatever the call writes;
    // return_length carries the size the system reported, which may be larger than the buffer.
    out.data.assign(buffer_length, 0);
    ULONG returned = 0;
    out.status = static_cast<uint32_t>(
        nt_query_system_modules.Get()(info_class, out.data.data(), buffer_length, &returned));
    out.return_length = returned;
    return out;
  }
};

// Mirrors the three version.dll steps: VersionInfoSize gives the size to pass to VersionInfo,
// whose block then goes to QueryRootValue.
class Win32FileVersions final : public FileVersions {
 public:
  Result<uint32_t> VersionInfoSize(std::string_view path) override {
    DWORD ignored = 0;
    const DWORD size = get_file_version_info_size.Get()(win32::ToWide(path).c_str(), &ignored);
    // Zero is the function's only sign of failure, so the reason has to come from the thread's
    // last error.
    if (size == 0) return win32::LastError();
    return static_cast<uint32_t>(size);
  }

  Result<std::vector<uint8_t>> VersionInfo(std::string_view path, uint32_t size) override {
    std::vector<uint8_t> block(size);
    if (!get_file_version_info.Get()(win32::ToWide(path).c_str(), 0, size, block.data())) {
      return win32::LastError();
    }
    return block;
  }

  Result<FixedFileVersion> QueryRootValue(std::span<const uint8_t> block) override {
    // VerQueryValueW may write into the block (it converts on demand), so
    // it works on a copy.
    std::vector<uint8_t> copy(block.begin(), block.end());
    void* value = nullptr;
    UINT length = 0;
    // The path "\" selects the root block, which holds the fixed information. A block without it,
    // or with one too short for the structure, is reported as a missing resource type.
    if (!ver_query_value.Get()(copy.data(), L"\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
      return Error::FromWindows(kErrorResourceTypeNotFound);
    }
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    // The value points into copy, so the two version fields are copied out before copy is
    // destroyed.
    return FixedFileVersion{info->dwFileVersionMS, info->dwFileVersionLS};
  }
};

}  // namespace

// The list is built on the first call, which C++ makes thread-safe for a local static, and the
// same object is returned afterwards.
ModuleList& SystemModuleList() {
  static Win32ModuleList list;
  return list;
}

FileVersions& SystemFileVersions() {
  static Win32FileVersions versions;
  return versions;
}

}  // namespace orvel::platform
