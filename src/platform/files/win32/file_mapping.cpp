// Windows side of the file-mapping port: the calls themselves, nothing
// decided here.
#include <windows.h>

#include <string>

#include "platform/files/file_mapping.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

using win32::FromHandle;
using win32::LastError;
using win32::ToHandle;

// Handles and views leave here as plain values with no owner: the caller has to give each handle
// to CloseHandle and each view to UnmapViewOfFile, once.
class Win32FileMapping final : public FileMappingApi {
 public:
  Result<NativeHandle> CreateFile(std::string_view path, FileOpenMode mode) override {
    const std::wstring wide = win32::ToWide(path);
    // Write mode creates a missing file and keeps the content of an existing one; otherwise the
    // file has to exist.
    const bool write = mode == FileOpenMode::kReadWriteCreate;
    HANDLE file =
        ::CreateFileW(wide.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      write ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    return FromHandle(file);
  }

  Result<uint64_t> GetFileSize(NativeHandle file) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(ToHandle(file), &size)) return LastError();
    return static_cast<uint64_t>(size.QuadPart);
  }

  // Windows sets the size at the file pointer, so the pointer moves first and stays at `size`
  // afterwards. Shrinking fails while a view of the file is mapped.
  Status SetFileSize(NativeHandle file, uint64_t size) override {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(ToHandle(file), distance, nullptr, FILE_BEGIN)) return LastError();
    if (!::SetEndOfFile(ToHandle(file))) return LastError();
    return Ok();
  }

  Result<NewMapping> CreateFileMapping(NativeHandle file, MappingProtection protection) override {
    const DWORD protect =
        protection == MappingProtection::kReadWrite ? PAGE_READWRITE : PAGE_READONLY;
    // A maximum size of 0 takes the file's current size, so an empty file cannot be mapped and
    // needs SetFileSize first.
    HANDLE mapping = ::CreateFileMappingW(ToHandle(file), nullptr, protect, 0, 0, nullptr);
    // Read at once, before another call can overwrite it: the code is the failure when there is no
    // mapping, and otherwise fills the second field.
    const DWORD code = ::GetLastError();
    if (mapping == nullptr) return win32::WindowsFailure(code);
    return NewMapping{FromHandle(mapping), code == ERROR_ALREADY_EXISTS};
  }

  Result<MappedView> MapViewOfFile(NativeHandle mapping, uint32_t access, size_t bytes) override {
    // The view starts at offset 0; a count of 0 maps up to the end of the mapping.
    void* address = ::MapViewOfFile(ToHandle(mapping), access, 0, 0, bytes);
    if (address == nullptr) return LastError();
    // The view's extent, so callers can check it covers what they read.
    MEMORY_BASIC_INFORMATION info{};
    // The region is counted in whole pages: with 4 KiB pages a file of 5000 bytes gives 8192, so
    // the size can exceed the file's. If the query fails, the requested count stands, which is 0
    // for a whole-file view.
    size_t size = bytes;
    if (::VirtualQuery(address, &info, sizeof info) != 0) size = info.RegionSize;
    return MappedView{address, size};
  }

  // Starts writing the changed pages but does not wait for the disk; a count of 0 covers the view
  // from its start to its end.
  Status FlushViewOfFile(const MappedView& view, size_t bytes) override {
    if (!::FlushViewOfFile(view.address, bytes)) return LastError();
    return Ok();
  }

  void UnmapViewOfFile(const MappedView& view) override { ::UnmapViewOfFile(view.address); }

  void CloseHandle(NativeHandle handle) override { ::CloseHandle(ToHandle(handle)); }
};

}  // namespace

FileMappingApi& SystemFileMapping() {
  static Win32FileMapping api;
  return api;
}

}  // namespace orvel::platform
