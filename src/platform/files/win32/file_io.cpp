// Windows: plain files through CreateFileW and friends.
#include <windows.h>

#include <utility>

#include "platform/files/file_io.h"
#include "platform/security/win32/security_descriptor.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

// The default of Open: others may read, write, rename or delete the file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Without FILE_SHARE_DELETE nobody can rename or delete the file while the handle is open.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

class Win32File final : public File {
 public:
  explicit Win32File(win32::UniqueFileHandle handle) : handle_(std::move(handle)) {}

  Result<size_t> Read(char* buffer, size_t size) override {
    DWORD done = 0;
    // ReadFile counts in 32 bits, so a larger request is cut to MAXDWORD: a 5 GiB buffer gets at
    // most 4294967295 bytes per call. The result may be smaller than `size`, and 0 for a nonzero
    // request means the end.
    const DWORD ask = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!ReadFile(handle_.Get(), buffer, ask, &done, nullptr)) {
      const DWORD error = GetLastError();
      // Reading at the end of a pipe-like file reports this; it means the end.
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return size_t{0};
      return win32::WindowsFailure(error);
    }
    return static_cast<size_t>(done);
  }

  Result<size_t> Write(std::string_view data) override {
    DWORD done = 0;
    // Cut to 32 bits as in Read, so the returned count may be below data.size() and the caller has
    // to write the rest itself.
    const DWORD ask = data.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(data.size());
    if (!WriteFile(handle_.Get(), data.data(), ask, &done, nullptr)) {
      return win32::LastError();
    }
    return static_cast<size_t>(done);
  }

  // Returns the new position counted from the start of the file, so an offset of 0 from kCurrent
  // just asks where the pointer is. A move to before the start fails; a move past the end succeeds
  // and leaves the size alone.
  Result<int64_t> Seek(int64_t offset, SeekOrigin origin) override {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    const DWORD method = origin == SeekOrigin::kBegin     ? FILE_BEGIN
                         : origin == SeekOrigin::kCurrent ? FILE_CURRENT
                                                          : FILE_END;
    if (!SetFilePointerEx(handle_.Get(), distance, &position, method)) {
      return win32::LastError();
    }
    return static_cast<int64_t>(position.QuadPart);
  }

  Result<int64_t> Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.Get(), &size)) return win32::LastError();
    return static_cast<int64_t>(size.QuadPart);
  }

  // A second Close finds no handle left and gets ERROR_INVALID_HANDLE instead of closing a handle
  // value the system may have given to something else by then.
  Status Close() override {
    // Given up before the call: the handle is gone whatever CloseHandle says.
    const HANDLE handle = handle_.Detach();
    if (handle == INVALID_HANDLE_VALUE) return Error::FromWindows(ERROR_INVALID_HANDLE);
    if (!CloseHandle(handle)) return win32::LastError();
    return Ok();
  }

  Result<FileInformation> Information() override {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle_.Get(), &information)) {
      return win32::LastError();
    }
    return FileInformation{information.dwFileAttributes, information.nNumberOfLinks};
  }

  // Zero attributes mean "leave as they are" to this call, just as zero times do; to clear them
  // all, pass FILE_ATTRIBUTE_NORMAL.
  Status SetAttributes(uint32_t attributes) override {
    FILE_BASIC_INFO basic{};  // zero times stay as they are
    basic.FileAttributes = attributes;
    if (!SetFileInformationByHandle(handle_.Get(), FileBasicInfo, &basic, sizeof basic)) {
      return win32::LastError();
    }
    return Ok();
  }

  Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t security_information) override {
    return win32::FileHandleSecurityInfo(handle_.Get(), security_information);
  }

  // Cuts or extends the file at the current pointer, so Seek has to come first. A file from
  // OpenForAppend has no write-data access and is refused.
  Status SetEndOfFile() override {
    if (!::SetEndOfFile(handle_.Get())) return win32::LastError();
    return Ok();
  }

  // Only lent: this object still owns the handle, and the value is dead after Close or
  // destruction.
  uintptr_t NativeHandle() const override { return reinterpret_cast<uintptr_t>(handle_.Get()); }

 private:
  win32::UniqueFileHandle handle_;
};

// Shared by the opening methods below. FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself
// instead of its target, so later calls on the handle concern the link.
Result<std::unique_ptr<File>> Open(std::string_view path, DWORD access, DWORD disposition,
                                   DWORD share = kShareAll) {
  const std::wstring wide = win32::ToWide(path);
  // Synchronous (no FILE_FLAG_OVERLAPPED): any code may write to the handle.
  win32::UniqueFileHandle handle(CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
  if (!handle) return win32::LastError();
  return std::unique_ptr<File>(std::make_unique<Win32File>(std::move(handle)));
}

class Win32FileIo final : public FileIo {
 public:
  Result<std::unique_ptr<File>> OpenForAppend(std::string_view path) override {
    // Append data without write-data access: the system puts every write at
    // the current end, so lines of several processes never overlap.
    return Open(path,
                FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL |
                    SYNCHRONIZE,
                OPEN_ALWAYS, kShareReadWrite);
  }
  Result<std::unique_ptr<File>> OpenReadWrite(std::string_view path) override {
    return Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, kShareReadWrite);
  }
  Result<std::unique_ptr<File>> OpenTruncated(std::string_view path) override {
    return Open(path, GENERIC_WRITE, TRUNCATE_EXISTING);
  }
  Result<uint32_t> GetAttributes(std::string_view path) override {
    const DWORD attributes = GetFileAttributesW(win32::ToWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::LastError();
    return static_cast<uint32_t>(attributes);
  }
  Status SetAttributes(std::string_view path, uint32_t attributes) override {
    if (!SetFileAttributesW(win32::ToWide(path).c_str(), attributes)) {
      return win32::LastError();
    }
    return Ok();
  }
  Result<std::unique_ptr<File>> OpenForRead(std::string_view path) override {
    return Open(path, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
  }
};

}  // namespace

FileIo& SystemFileIo() {
  static Win32FileIo files;
  return files;
}

}  // namespace orvel::platform
