// Windows: directory listings, attributes and security descriptors of files.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/security/file_security.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

win32::SystemFunction<decltype(&::GetNamedSecurityInfoW)> getNamedSecurityInfoW{
    win32::kAdvapi32, "GetNamedSecurityInfoW"};
win32::SystemFunction<decltype(&::GetSecurityInfo)> getSecurityInfo{win32::kAdvapi32,
                                                                    "GetSecurityInfo"};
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

class Win32SecurityDescriptor final : public SecurityDescriptor {
 public:
  explicit Win32SecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
  ~Win32SecurityDescriptor() override { LocalFree(descriptor_); }
  Win32SecurityDescriptor(const Win32SecurityDescriptor&) = delete;
  Win32SecurityDescriptor& operator=(const Win32SecurityDescriptor&) = delete;

  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_;
};

PSECURITY_DESCRIPTOR Native(const SecurityDescriptor& descriptor) {
  return static_cast<const Win32SecurityDescriptor&>(descriptor).get();
}

Result<std::unique_ptr<SecurityDescriptor>> OwnedDescriptor(DWORD error,
                                                            PSECURITY_DESCRIPTOR descriptor) {
  if (error != ERROR_SUCCESS) {
    if (descriptor != nullptr) LocalFree(descriptor);
    return win32::WindowsFailure(error);
  }
  if (descriptor == nullptr) return std::unique_ptr<SecurityDescriptor>();
  return std::unique_ptr<SecurityDescriptor>(std::make_unique<Win32SecurityDescriptor>(descriptor));
}

class Win32EntryHandle final : public EntryHandle {
 public:
  explicit Win32EntryHandle(HANDLE handle) : handle_(handle) {}
  ~Win32EntryHandle() override { CloseHandle(handle_); }
  Win32EntryHandle(const Win32EntryHandle&) = delete;
  Win32EntryHandle& operator=(const Win32EntryHandle&) = delete;

  Result<FileAttributeTag> AttributeTag() override {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle_, FileAttributeTagInfo, &info, sizeof info)) {
      return win32::LastError();
    }
    FileAttributeTag tag;
    tag.attributes = info.FileAttributes;
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      tag.reparse_tag = info.ReparseTag;
    return tag;
  }

  Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t security_information) override {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = getSecurityInfo.Get()(handle_, SE_FILE_OBJECT, security_information,
                                              nullptr, nullptr, nullptr, nullptr, &descriptor);
    return OwnedDescriptor(error, descriptor);
  }

  Result<std::vector<DirectoryEntry>> List() override {
    // Records are 8-byte aligned; a buffer of this size holds many of them.
    std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
    std::vector<DirectoryEntry> entries;
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (true) {
      if (!GetFileInformationByHandleEx(handle_, kind, buffer.data(), size)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_FILES) return entries;
        return win32::WindowsFailure(error);
      }
      kind = FileIdBothDirectoryInfo;
      const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
      size_t offset = 0;
      while (true) {
        const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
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
    const DWORD ask = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!ReadFile(handle_, buffer, ask, &done, nullptr)) return win32::LastError();
    return static_cast<size_t>(done);
  }

 private:
  HANDLE handle_;
};

class Win32FileSecurity final : public FileSecurity {
 public:
  Result<std::unique_ptr<EntryHandle>> OpenEntry(std::string_view path,
                                                 bool share_read_only) override {
    const DWORD share =
        share_read_only ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileW(
        win32::ToWide(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_READ_DATA, share,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::LastError();
    return std::unique_ptr<EntryHandle>(std::make_unique<Win32EntryHandle>(handle));
  }

  Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view directory) override {
    std::wstring pattern = win32::ToWide(directory);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return win32::LastError();
    std::vector<DirectoryEntry> entries;
    DWORD error = ERROR_SUCCESS;
    do {
      const std::wstring_view name(data.cFileName);
      if (name == L"." || name == L"..") continue;
      DirectoryEntry entry;
      entry.name = win32::FromWide(name);
      entry.attributes = data.dwFileAttributes;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        entry.reparse_tag = data.dwReserved0;
      }
      entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) return win32::WindowsFailure(error);
    return entries;
  }

  Result<FileAttributeTag> GetFileAttributeTag(std::string_view path, bool follow_links) override {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(win32::ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return win32::LastError();
    FILE_ATTRIBUTE_TAG_INFO info{};
    const BOOL ok = GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!ok) return win32::WindowsFailure(error);
    FileAttributeTag tag;
    tag.attributes = info.FileAttributes;
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      tag.reparse_tag = info.ReparseTag;
    return tag;
  }

  Result<std::unique_ptr<SecurityDescriptor>> GetNamedSecurityInfo(
      std::string_view path, uint32_t object_type, uint32_t security_information) override {
    std::wstring wide = win32::ToWide(path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = getNamedSecurityInfoW.Get()(
        wide.data(), static_cast<SE_OBJECT_TYPE>(object_type), security_information, nullptr,
        nullptr, nullptr, nullptr, &descriptor);
    return OwnedDescriptor(error, descriptor);
  }

  Result<DaclPresence> GetSecurityDescriptorDacl(const SecurityDescriptor& descriptor) override {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!getSecurityDescriptorDacl.Get()(Native(descriptor), &present, &dacl, &defaulted)) {
      return win32::LastError();
    }
    DaclPresence presence;
    presence.present = present != FALSE;
    presence.null = presence.present && dacl == nullptr;
    return presence;
  }

  Result<std::string> ConvertSecurityDescriptorToStringSecurityDescriptor(
      const SecurityDescriptor& descriptor, uint32_t revision,
      uint32_t security_information) override {
    LPWSTR text = nullptr;
    ULONG length = 0;
    if (!convertSecurityDescriptorToStringSecurityDescriptorW.Get()(
            Native(descriptor), revision, security_information, &text, &length)) {
      return win32::LastError();
    }
    std::string result = text == nullptr ? std::string() : win32::FromWide(text);
    LocalFree(text);
    return result;
  }

  Result<std::string> ProcessAccountSid() override {
    HANDLE token = nullptr;
    if (!openOwnProcessToken.Get()(GetCurrentProcess(), TOKEN_QUERY, &token))
      return win32::LastError();
    DWORD size = 0;
    getOwnTokenInformation.Get()(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size == 0 ? sizeof(TOKEN_USER) : size);
    const BOOL ok = getOwnTokenInformation.Get()(token, TokenUser, buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), &size);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(token);
    if (!ok) return win32::WindowsFailure(error);
    LPWSTR text = nullptr;
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (!convertOwnSidToStringSidW.Get()(user->User.Sid, &text)) return win32::LastError();
    std::string result = win32::FromWide(text);
    LocalFree(text);
    return result;
  }
};

}  // namespace

FileSecurity& SystemFileSecurity() {
  static Win32FileSecurity security;
  return security;
}

}  // namespace orvel::platform
