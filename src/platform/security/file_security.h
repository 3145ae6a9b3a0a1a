// The file-security port: what the installation-directory check asks of the
// file system, one method per system call. Paths are Windows paths in UTF-8.
// Failures carry the Windows error code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files/file_io.h"
#include "platform/security/security_descriptor.h"
#include "platform/windows_errors.h"

namespace orvel::platform {

inline constexpr uint32_t kReparseTagMountPoint = 0xA0000003;
inline constexpr uint32_t kReparseTagSymlink = 0xA000000C;

inline constexpr uint32_t kSeFileObject = 1;                // SE_FILE_OBJECT
inline constexpr uint32_t kOwnerSecurityInformation = 0x1;  // OWNER_SECURITY_INFORMATION
inline constexpr uint32_t kGroupSecurityInformation = 0x2;  // GROUP_SECURITY_INFORMATION
inline constexpr uint32_t kDaclSecurityInformation = 0x4;   // DACL_SECURITY_INFORMATION
inline constexpr uint32_t kProtectedDaclSecurityInformation =
    0x80000000;  // PROTECTED_DACL_SECURITY_INFORMATION
inline constexpr uint32_t kSddlRevision1 = 1;

// One name of a directory listing with what the listing says of it.
struct DirectoryEntry {
  std::string name;
  uint32_t attributes = 0;   // FILE_ATTRIBUTE_* bits
  uint32_t reparse_tag = 0;  // meaningful when the reparse-point bit is set
};

// Attributes and reparse tag of one file or directory.
struct FileAttributeTag {
  uint32_t attributes = 0;
  uint32_t reparse_tag = 0;
};

// What GetSecurityDescriptorDacl says of a descriptor.
struct DaclPresence {
  bool present = false;  // the descriptor carries a DACL
  bool null = false;     // present, but a null DACL (grants everyone everything)
};

// One file or directory opened once, without following a reparse point at
// its name: everything the check asks of the entry goes through this handle,
// so nothing can be swapped between two of its steps. Closed on
// destruction.
class EntryHandle {
 public:
  virtual ~EntryHandle() = default;

  // GetFileInformationByHandleEx(FileAttributeTagInfo).
  virtual Result<FileAttributeTag> AttributeTag() = 0;

  // GetSecurityInfo(SE_FILE_OBJECT) for the descriptor only. Null (and no
  // error) when the call succeeds without returning one.
  virtual Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(
      uint32_t security_information) = 0;

  // GetFileInformationByHandleEx(FileIdBothDirectoryRestartInfo, then
  // FileIdBothDirectoryInfo until ERROR_NO_MORE_FILES) of a directory: every
  // name except "." and "..", in the order the system gives them.
  virtual Result<std::vector<DirectoryEntry>> List() = 0;

  // ReadFile: up to `size` bytes; 0 at the end of the file.
  virtual Result<size_t> Read(char* buffer, size_t size) = 0;
};

class FileSecurity {
 public:
  virtual ~FileSecurity() = default;

  // CreateFileW(path, READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_READ_DATA,
  // sharing, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT |
  // FILE_FLAG_BACKUP_SEMANTICS). The path is used as given: a "\\?\" path
  // reaches the name exactly, where Win32 would drop a trailing dot or
  // blank. With `share_read_only` the entry is shared for reading only:
  // while it is open nobody may write it, delete it or rename another file
  // over it; otherwise it is shared for reading, writing and deleting.
  virtual Result<std::unique_ptr<EntryHandle>> OpenEntry(std::string_view path,
                                                         bool share_read_only) = 0;

  // FindFirstFileExW / FindNextFileW / FindClose over `directory`: every
  // name except "." and "..", in the order the system gives them.
  virtual Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view directory) = 0;

  // CreateFileW (attributes only, backup semantics, with
  // FILE_FLAG_OPEN_REPARSE_POINT unless `follow_links`) and
  // GetFileInformationByHandleEx(FileAttributeTagInfo).
  virtual Result<FileAttributeTag> GetFileAttributeTag(std::string_view path,
                                                       bool follow_links) = 0;

  // GetNamedSecurityInfoW for the descriptor only. Null (and no error) when
  // the call succeeds without returning one.
  virtual Result<std::unique_ptr<SecurityDescriptor>> GetNamedSecurityInfo(
      std::string_view path, uint32_t object_type, uint32_t security_information) = 0;

  // GetSecurityDescriptorDacl.
  virtual Result<DaclPresence> GetSecurityDescriptorDacl(const SecurityDescriptor& descriptor) = 0;

  // ConvertSecurityDescriptorToStringSecurityDescriptorW.
  virtual Result<std::string> ConvertSecurityDescriptorToStringSecurityDescriptor(
      const SecurityDescriptor& descriptor, uint32_t revision, uint32_t security_information) = 0;

  // The account the process runs as: GetTokenInformation(TokenUser) of
  // the process token, written by ConvertSidToStringSidW ("S-1-5-18" for
  // LocalSystem).
  virtual Result<std::string> ProcessAccountSid() = 0;
};

// The real file system; lives for the whole process.
FileSecurity& SystemFileSecurity();

}  // namespace orvel::platform
