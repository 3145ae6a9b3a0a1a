// The file port: opening, reading, writing and attributes of plain files,
// one method per system call. Paths are Windows paths in UTF-8; the Linux
// adapter reads "\" as "/". Failures carry the Windows error code (the Linux
// adapter maps errno to the matching code), so callers test for
// "file not found" (2) or "path not found" (3) the same way everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/security/security_descriptor.h"
#include "platform/windows_errors.h"

namespace orvel::platform {

inline constexpr uint32_t kFileAttributeReadOnly = 0x1;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeNormal = 0x80;  // none of the others
inline constexpr uint32_t kFileAttributeReparsePoint = 0x400;

enum class SeekOrigin { kBegin, kCurrent, kEnd };

// What GetFileInformationByHandle tells of an open file.
struct FileInformation {
  uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits
  uint32_t links = 0;       // names the file has (hard links)
};

// An open file. Destroying it closes it if Close was not called.
class File {
 public:
  virtual ~File() = default;

  // ReadFile: up to `size` bytes; 0 at the end of the file.
  virtual Result<size_t> Read(char* buffer, size_t size) = 0;

  // WriteFile: one call; the count written may be short.
  virtual Result<size_t> Write(std::string_view data) = 0;

  // SetFilePointerEx: the new position from the start.
  virtual Result<int64_t> Seek(int64_t offset, SeekOrigin origin) = 0;

  // GetFileSizeEx.
  virtual Result<int64_t> Size() = 0;

  // GetFileInformationByHandle (fstat on Linux). A file kind that cannot
  // tell fails with ERROR_INVALID_FUNCTION.
  virtual Result<FileInformation> Information() {
    return Error::FromWindows(kErrorInvalidFunction);
  }

  // SetFileInformationByHandle(FileBasicInfo) with the times left as they
  // are: the file's attributes become `attributes` (FILE_ATTRIBUTE_NORMAL
  // for none; 0 changes nothing). The Linux adapter knows only the
  // read-only bit. A file kind that cannot do it fails with
  // ERROR_INVALID_FUNCTION.
  virtual Status SetAttributes(uint32_t attributes) {
    (void)attributes;
    return Error::FromWindows(kErrorInvalidFunction);
  }

  // GetSecurityInfo(SE_FILE_OBJECT) of the open file, for the descriptor
  // only (OWNER_SECURITY_INFORMATION and the like): what the file is, not
  // what its name names by now. Null (and no error) when the call succeeds
  // without returning one. A file kind that cannot tell fails with
  // ERROR_INVALID_FUNCTION.
  virtual Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t security_information) {
    (void)security_information;
    return Error::FromWindows(kErrorInvalidFunction);
  }

  // SetEndOfFile: the file ends at the current position. A file kind that
  // cannot do it fails with ERROR_INVALID_FUNCTION.
  virtual Status SetEndOfFile() { return Error::FromWindows(kErrorInvalidFunction); }

  // CloseHandle. The file is unusable afterwards, whatever the result.
  virtual Status Close() = 0;

  // The system's handle (a HANDLE on Windows, a descriptor on Linux), for
  // handing to calls such as SetStdHandle. Valid until Close.
  virtual uintptr_t NativeHandle() const = 0;
};

// The opens below never follow a reparse point (a symbolic link, a
// junction, a mount point) at the path itself: they open the reparse point
// (FILE_FLAG_OPEN_REPARSE_POINT), or fail on Linux (O_NOFOLLOW), so a caller
// that checks Information() sees what it really opened.
class FileIo {
 public:
  virtual ~FileIo() = default;

  // CreateFileW for appending (every write lands at the end, even from
  // several processes), for its attributes and its security descriptor
  // (READ_CONTROL), creating the file when
  // missing, shared for reading and writing but not deleting: while it is
  // open no other file can be renamed over its name.
  virtual Result<std::unique_ptr<File>> OpenForAppend(std::string_view path) = 0;

  // CreateFileW for reading and writing an existing file (not created),
  // shared for reading and writing but not deleting.
  virtual Result<std::unique_ptr<File>> OpenReadWrite(std::string_view path) = 0;

  // CreateFileW for writing an existing file, cut to zero length.
  virtual Result<std::unique_ptr<File>> OpenTruncated(std::string_view path) = 0;

  // GetFileAttributesW / SetFileAttributesW (FILE_ATTRIBUTE_* bits; Linux
  // knows only the read-only bit, from the owner's write permission).
  virtual Result<uint32_t> GetAttributes(std::string_view path) = 0;
  virtual Status SetAttributes(std::string_view path, uint32_t attributes) = 0;

  // CreateFileW for reading an existing file, shared for reading only: while
  // the file is open nobody may write it, delete it or rename another file
  // over it, but the system's loader may still map it for execution.
  virtual Result<std::unique_ptr<File>> OpenForRead(std::string_view path) = 0;
};

// The real file system; lives for the whole process.
FileIo& SystemFileIo();

}  // namespace orvel::platform
