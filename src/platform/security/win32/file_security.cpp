// Windows: directory listings, attributes and security descriptors of files.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <utility>
#include <vector>

#include "platform/security/file_security.h"
#include "platform/security/win32/security_descriptor.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

// The decltype ties each pointer bound by name to the SDK's declaration, so a call with wrong
// arguments fails to compile.
win32::SystemFunction<decltype(&::GetNamedSecurityInfoW)> getNamedSecurityInfoW{
    win32::kAdvapi32, "GetNamedSecurityInfoW"};
win32::SystemFunction<decltype(&::GetSecurityDescriptorDacl)> getSecurityDescriptorDacl{
    win32::kAdvapi32, "GetSecurityDescriptorDacl"};
win32::SystemFunction<decltype(&::ConvertSecurityDescriptorToStringSecurityDescriptorW)>
    convertSecurityDescriptorToStringSecurityDescriptorW{
        win32::kAdvapi32, "ConvertSecurityDescriptorToStringSecurityDescriptorW"};

win32::SystemFunction<decltype(&::OpenProcessToken)> openOwnProcessToken{win32::kAdvapi32,
                                                                         "OpenProcessToken"};
win32::SystemFunction<decltype(&::GetTokenInformation)> getOwnTokenInformation{
    win32::kAdvapi32, "GetTokenInformation"};
win32::SystemFunction<decltype(&::ConvertSidToStringSidW)> convertOwnSidToStringSidW{
    win32::kAdvapi32, "ConvertSidToStringSidW"};

using win32::NativeDescriptor;
using win32::OwnedDescriptor;
using win32::OwnedDescriptorMemory;
using LocalText = win32::UniqueLocalMemory<LPWSTR>;

class Win32EntryHandle final : public EntryHandle {
 public:
  explicit Win32EntryHandle(win32::UniqueFileHandle handle) : handle_(std::move(handle)) {}

  Result<FileAttributeTag> AttributeTag() override {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle_.Get(), FileAttributeTagInfo, &info, sizeof info)) {
      return win32::LastError();
    }
    FileAttributeTag tag;
    tag.attributes = info.FileAttributes;
    // The tag has a meaning only with the reparse-point bit; for other entries it stays 0.
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      tag.reparse_tag = info.ReparseTag;
    return tag;
  }

  Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t security_information) override {
    return win32::FileHandleSecurityInfo(handle_.Get(), security_information);
  }

  Result<std::vector<DirectoryEntry>> List() override {
    // Records are 8-byte aligned; a buffer of this size holds many of them.
    std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
    std::vector<DirectoryEntry> entries;
    // The restart class makes the first query begin at the first entry, so a second List on the
    // same handle returns the whole directory again. Later queries must use the plain class, or
    // they would start over and never reach the end.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (true) {
      if (!GetFileInformationByHandleEx(handle_.Get(), kind, buffer.data(), size)) {
        const DWORD error = GetLastError();
        // Running out of entries is the normal end and arrives as a failed call. With another
        // error the names gathered so far are dropped, so a caller never takes a partial listing
        // for a full one.
        if (error == ERROR_NO_MORE_FILES) return entries;
        return win32::WindowsFailure(error);
      }
      kind = FileIdBothDirectoryInfo;
      const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
      size_t offset = 0;
      // One query fills the buffer with a chain of records. NextEntryOffset counts bytes from the
      // current record, not from the start of the buffer, and is 0 in the last one.
      while (true) {
        const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
        // FileNameLength is in bytes and the name has no terminating null: 10 bytes are 5
        // characters.
        const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") {
          DirectoryEntry entry;
          entry.name = win32::FromWide(name);
          entry.attributes = record->FileAttributes;
          // For a reparse point the extended-attribute size holds its tag.
          if ((record->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            entry.reparse_tag = record->EaSize;
          }
          entries.push_back(std::move(entry));
        }
        if (record->NextEntryOffset == 0) break;
        offset += record->NextEntryOffset;
      }
    }
  }

  Result<size_t> Read(char* buffer, size_t size) override {
    DWORD done = 0;
    // ReadFile takes a 32-bit count, so a larger request is cut to MAXDWORD bytes. The caller must
    // go by the returned count and call again for the rest.
    const DWORD ask = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!ReadFile(handle_.Get(), buffer, ask, &done, nullptr)) return win32::LastError();
    return static_cast<size_t>(done);
  }

 private:
  win32::UniqueFileHandle handle_;
};

class Win32FileSecurity final : public FileSecurity {
 public:
  Result<std::unique_ptr<EntryHandle>> OpenEntry(std::string_view path,
                                                 bool share_read_only) override {
    const DWORD share =
        share_read_only ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Backup semantics are needed to open a directory at all. FILE_READ_DATA has the same bit as
    // FILE_LIST_DIRECTORY, so this one access mask serves both Read on a file and List on a
    // directory.
    win32::UniqueFileHandle handle(CreateFileW(
        win32::ToWide(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_READ_DATA, share,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
        nullptr));
    if (!handle) return win32::LastError();
    return std::unique_ptr<EntryHandle>(std::make_unique<Win32EntryHandle>(std::move(handle)));
  }

  Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view directory) override {
    std::wstring pattern = win32::ToWide(directory);
    // The search needs a wildcard below the directory: "C:\app" becomes "C:\app\*", while "C:\"
    // becomes "C:\*" without a doubled separator. An empty path becomes "*", which lists the
    // current directory.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    const win32::UniqueFindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                                        FindExSearchNameMatch, nullptr,
                                                        FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return win32::LastError();
    std::vector<DirectoryEntry> entries;
    DWORD error = ERROR_SUCCESS;
    do {
      const std::wstring_view name(data.cFileName);
      // In a do-while loop, continue goes to the condition, so FindNextFileW still moves on to the
      // next name.
      if (name == L"." || name == L"..") continue;
      DirectoryEntry entry;
      entry.name = win32::FromWide(name);
      entry.attributes = data.dwFileAttributes;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The find data carries the reparse tag in dwReserved0, valid only when the attribute bit
        // is set.
        entry.reparse_tag = data.dwReserved0;
      }
      entries.push_back(std::move(entry));
    } while (FindNextFileW(find.Get(), &data));
    // Read straight after the loop, before another system call can replace the code of the failed
    // FindNextFileW. Only ERROR_NO_MORE_FILES means the listing is complete.
    error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) return win32::WindowsFailure(error);
    return entries;
  }

  Result<FileAttributeTag> GetFileAttributeTag(std::string_view path, bool follow_links) override {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    // Without this flag CreateFileW resolves a link and the attributes are those of its target;
    // with it they are the link's own.
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const win32::UniqueFileHandle file(
        CreateFileW(win32::ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    flags, nullptr));
    if (!file) return win32::LastError();
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(file.Get(), FileAttributeTagInfo, &info, sizeof info)) {
      return win32::LastError();
    }
    FileAttributeTag tag;
    tag.attributes = info.FileAttributes;
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      tag.reparse_tag = info.ReparseTag;
    return tag;
  }

  Result<std::unique_ptr<SecurityDescriptor>> GetNamedSecurityInfo(
      std::string_view path, uint32_t object_type, uint32_t security_information) override {
    std::wstring wide = win32::ToWide(path);
    OwnedDescriptorMemory descriptor;
    // This function returns its error code directly instead of setting the last error, so the code
    // is handed on together with the descriptor. The four null arguments decline separate owner,
    // group, DACL and SACL pointers.
    const DWORD error = getNamedSecurityInfoW.Get()(
        wide.data(), static_cast<SE_OBJECT_TYPE>(object_type), security_information, nullptr,
        nullptr, nullptr, nullptr, descriptor.Put());
    return OwnedDescriptor(error, std::move(descriptor));
  }

  Result<DaclPresence> GetSecurityDescriptorDacl(const SecurityDescriptor& descriptor) override {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    // Receives a pointer into the descriptor's own memory, so it must not be freed.
    PACL dacl = nullptr;
    if (!getSecurityDescriptorDacl.Get()(NativeDescriptor(descriptor), &present, &dacl,
                                         &defaulted)) {
      return win32::LastError();
    }
    DaclPresence presence;
    presence.present = present != FALSE;
    // The pointer means something only when a DACL is present. No DACL gives {false, false}, a
    // present DACL with a null pointer {true, true}, and an empty DACL {true, false}, because its
    // pointer is not null.
    presence.null = presence.present && dacl == nullptr;
    return presence;
  }

  Result<std::string> ConvertSecurityDescriptorToStringSecurityDescriptor(
      const SecurityDescriptor& descriptor, uint32_t revision,
      uint32_t security_information) override {
    LocalText text;
    ULONG length = 0;
    if (!convertSecurityDescriptorToStringSecurityDescriptorW.Get()(
            NativeDescriptor(descriptor), revision, security_information, text.Put(), &length)) {
      return win32::LastError();
    }
    return text ? win32::FromWide(text.Get()) : std::string();
  }

  Result<std::string> ProcessAccountSid() override {
    win32::UniqueHandle token;
    if (!openOwnProcessToken.Get()(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
      return win32::LastError();
    DWORD size = 0;
    // This call is expected to fail: with no buffer it only stores the needed size, so its result
    // is ignored. If it fails for another reason and size stays 0, the buffer below still gets
    // room for a TOKEN_USER and the second call reports the error.
    getOwnTokenInformation.Get()(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size == 0 ? sizeof(TOKEN_USER) : size);
    if (!getOwnTokenInformation.Get()(token.Get(), TokenUser, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), &size)) {
      return win32::LastError();
    }
    LocalText text;
    // User.Sid points into this same buffer, which must therefore stay alive and unchanged until
    // the SID has been converted to text.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (!convertOwnSidToStringSidW.Get()(user->User.Sid, text.Put())) return win32::LastError();
    return win32::FromWide(text.Get());
  }
};

}  // namespace

// Built on the first call and shared by all callers; it has no data members, so calls share no
// state through it.
FileSecurity& SystemFileSecurity() {
  static Win32FileSecurity security;
  return security;
}

}  // namespace orvel::platform
