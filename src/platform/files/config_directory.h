// The calls that find, create and lock down the configuration data
// directory: known folders, directory creation with a security descriptor,
// opening the directory itself, its attributes and final path, and
// resetting its security.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files/file_io.h"
#include "platform/security/file_security.h"  // the security-information flags
#include "platform/windows_errors.h"

namespace orvel::platform {

inline constexpr uint32_t kReadControl = 0x00020000;
inline constexpr uint32_t kWriteDac = 0x00040000;
inline constexpr uint32_t kWriteOwner = 0x00080000;
inline constexpr uint32_t kFileShareRead = 1;
inline constexpr uint32_t kFileShareWrite = 2;
inline constexpr uint32_t kFileShareDelete = 4;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kFileFlagBackupSemantics = 0x02000000;
inline constexpr uint32_t kFileFlagOpenReparsePoint = 0x00200000;

// GetFinalPathNameByHandleW's answer: the length of the path when it fit
// (`path` is set), else the buffer size it needs, NUL included.
struct FinalPathAnswer {
  uint32_t length = 0;
  std::string path;
};

class ConfigDirectory {
 public:
  // An open file or directory; closed (CloseHandle) when destroyed.
  class Handle {
   public:
    virtual ~Handle() = default;
  };
  // A security descriptor made from SDDL text; released (LocalFree) when
  // destroyed.
  class SecurityDescriptor {
   public:
    virtual ~SecurityDescriptor() = default;
  };

  virtual ~ConfigDirectory() = default;

  // SHGetKnownFolderPath(FOLDERID_ProgramFiles), default flags, the current
  // user.
  virtual Result<std::string> ProgramFilesFolder() = 0;

  // ConvertStringSecurityDescriptorToSecurityDescriptorW, revision 1.
  virtual Result<std::unique_ptr<SecurityDescriptor>> SecurityDescriptorFromSddl(
      std::string_view sddl) = 0;

  // CreateDirectoryW. Without a descriptor, default security; with one, a
  // security-attributes record of 24 bytes holding it, handles not
  // inherited.
  virtual Status MakeDirectory(std::string_view path, const SecurityDescriptor* descriptor) = 0;

  // CreateFileW without security attributes or template.
  virtual Result<std::unique_ptr<Handle>> OpenHandle(std::string_view path, uint32_t access,
                                                     uint32_t share, uint32_t disposition,
                                                     uint32_t flags_and_attributes) = 0;

  // GetFileInformationByHandle: the file attributes.
  virtual Result<uint32_t> FileAttributes(Handle& handle) = 0;

  // GetFinalPathNameByHandleW with a buffer of `buffer_units` UTF-16 units.
  virtual Result<FinalPathAnswer> FinalPathNameByHandle(Handle& handle, uint32_t buffer_units,
                                                        uint32_t flags) = 0;

  // SetKernelObjectSecurity.
  virtual Status SetKernelObjectSecurity(Handle& handle, uint32_t information,
                                         const SecurityDescriptor& descriptor) = 0;
};

// The system's calls; on the host every one fails as not supported.
ConfigDirectory& SystemConfigDirectory();

}  // namespace orvel::platform
