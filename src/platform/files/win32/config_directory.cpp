/*
 * Gives a directory port its Windows calls: finding the Program Files folder, turning SDDL text
 * into a security descriptor, creating a directory, and opening, inspecting and securing it by
 * handle. Descriptors and handles come out as abstract objects that own their native resource;
 * later calls cast them back to reach the raw value. The adapter keeps no state between calls, so
 * the order of steps is up to the caller.
 */
#include "platform/files/config_directory.h"

#include <windows.h>

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

// A string the shell allocated, given back with CoTaskMemFree.
using ShellString = win32::UniqueResource<PWSTR, &::CoTaskMemFree>;

// Closes the handle on destruction, so the object has to outlive each call that uses it.
class Win32Handle final : public ConfigDirectory::Handle {
 public:
  explicit Win32Handle(win32::UniqueFileHandle handle) : handle_(std::move(handle)) {}
  HANDLE get() const { return handle_.Get(); }

 private:
  win32::UniqueFileHandle handle_;
};

// Owns the block that the SDDL conversion allocated; get() only lends the pointer.
class Win32DirectorySecurityDescriptor final : public ConfigDirectory::SecurityDescriptor {
 public:
  explicit Win32DirectorySecurityDescriptor(win32::UniqueLocalMemory<PSECURITY_DESCRIPTOR> sd)
      : sd_(std::move(sd)) {}
  PSECURITY_DESCRIPTOR get() const { return sd_.Get(); }

 private:
  win32::UniqueLocalMemory<PSECURITY_DESCRIPTOR> sd_;
};

// The cast is unchecked: the handle must be one that OpenHandle of this adapter made.
HANDLE raw(ConfigDirectory::Handle& handle) { return static_cast<Win32Handle&>(handle).get(); }

class Win32ConfigDirectory final : public ConfigDirectory {
 public:
  Result<std::string> ProgramFilesFolder() override {
    // The string is the caller's to free even when the call fails.
    ShellString path;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, path.Put());
    if (FAILED(hr)) return Error::FromWindows(static_cast<uint32_t>(hr));
    return win32::FromWide(path.Get());
  }

  Result<std::unique_ptr<SecurityDescriptor>> SecurityDescriptorFromSddl(
      std::string_view sddl) override {
    win32::UniqueLocalMemory<PSECURITY_DESCRIPTOR> sd;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::ToWide(sddl).c_str(),
                                                              SDDL_REVISION_1, sd.Put(), nullptr)) {
      return win32::LastError();
    }
    return std::unique_ptr<SecurityDescriptor>(new Win32DirectorySecurityDescriptor(std::move(sd)));
  }

  Status MakeDirectory(std::string_view path, const SecurityDescriptor* descriptor) override {
    // With no descriptor the attributes pointer stays null and the new directory takes its
    // security from its parent. With one, `sa` only borrows it, so it has to live until
    // CreateDirectoryW returns.
    SECURITY_ATTRIBUTES sa{};
    SECURITY_ATTRIBUTES* attributes = nullptr;
    if (descriptor != nullptr) {
      sa.nLength = sizeof sa;
      sa.lpSecurityDescriptor =
          static_cast<const Win32DirectorySecurityDescriptor*>(descriptor)->get();
      sa.bInheritHandle = FALSE;
      attributes = &sa;
    }
    if (!CreateDirectoryW(win32::ToWide(path).c_str(), attributes)) return win32::LastError();
    return Ok();
  }

  Result<std::unique_ptr<Handle>> OpenHandle(std::string_view path, uint32_t access, uint32_t share,
                                             uint32_t disposition,
                                             uint32_t flags_and_attributes) override {
    // Access, sharing and flags go through unchanged. To open a directory the caller has to
    // include FILE_FLAG_BACKUP_SEMANTICS, or CreateFileW refuses it.
    win32::UniqueFileHandle h(CreateFileW(win32::ToWide(path).c_str(), access, share, nullptr,
                                          disposition, flags_and_attributes, nullptr));
    if (!h) return win32::LastError();
    return std::unique_ptr<Handle>(new Win32Handle(std::move(h)));
  }

  Result<uint32_t> FileAttributes(Handle& handle) override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(raw(handle), &info)) return win32::LastError();
    return static_cast<uint32_t>(info.dwFileAttributes);
  }

  Result<FinalPathAnswer> FinalPathNameByHandle(Handle& handle, uint32_t buffer_units,
                                                uint32_t flags) override {
    // One element at least, so that data() points to real storage; the system is still told the
    // size the caller gave.
    std::vector<wchar_t> buffer(buffer_units == 0 ? 1 : buffer_units);
    const DWORD n = GetFinalPathNameByHandleW(raw(handle), buffer.data(), buffer_units, flags);
    if (n == 0) return win32::LastError();
    FinalPathAnswer answer;
    answer.length = n;
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, terminator included. For a path of 20 units, a buffer of 21 gives length 20 and the
    // path, while a buffer of 20 gives length 21 and no path, so the caller can ask again with 21.
    if (n < buffer_units) answer.path = win32::FromWide(std::wstring_view(buffer.data(), n));
    return answer;
  }

  Status SetKernelObjectSecurity(Handle& handle, uint32_t information,
                                 const SecurityDescriptor& descriptor) override {
    // The leading :: picks the Windows function; without it the name would mean this method.
    if (!::SetKernelObjectSecurity(
            raw(handle), information,
            static_cast<const Win32DirectorySecurityDescriptor&>(descriptor).get())) {
      return win32::LastError();
    }
    return Ok();
  }
};

}  // namespace

ConfigDirectory& SystemConfigDirectory() {
  static Win32ConfigDirectory directory;
  return directory;
}

}  // namespace orvel::platform
