// The Windows adapters of the installation-directory check on a real file
// system (run under Wine): listings, attribute tags, descriptors and their
// text form, and the verification of a small real tree.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "descriptor_reader/sddl_rights.h"
#include "internal/platform/pc/dll_security/install_dir.h"
#include "platform/win32/wide_text.h"

namespace orvel::dll_security {
namespace {

using platform::win32::FromWide;
using platform::win32::ToWide;

// Runs the file-security port and InstallDir against real files, so that sharing modes,
// descriptors and name handling come from the system itself. The constructor builds a fresh tree
// for each test, holding b.txt and sub\a.dll, and the destructor removes it. Tests use raw Win32
// calls to prepare or probe the tree and the port or InstallDir for the behaviour under test. The
// manifests below list the SHA-256 of "abc", the content given to a.dll, so the two must change
// together.
class FileSecurityWindows : public ::testing::Test {
 protected:
  FileSecurityWindows() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // GetTempPathW ends its result with a backslash, so the name is appended directly. The process
    // id separates test processes running at once; tests within one process reuse the same path.
    root_ = FromWide(base) + "orvel_file_security_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(ToWide(root_).c_str(), nullptr);
    CreateDirectoryW(ToWide(root_ + "\\sub").c_str(), nullptr);
    Write(root_ + "\\b.txt", "text");
    Write(root_ + "\\sub\\a.dll", "abc");
  }
  ~FileSecurityWindows() override {
    // RemoveDirectoryW removes only empty directories, so files go first and the root last. A test
    // that adds a file must delete it itself, or the tree stays behind for the next test.
    DeleteFileW(ToWide(root_ + "\\sub\\a.dll").c_str());
    DeleteFileW(ToWide(root_ + "\\b.txt").c_str());
    RemoveDirectoryW(ToWide(root_ + "\\sub").c_str());
    RemoveDirectoryW(ToWide(root_).c_str());
  }
  static void Write(const std::string& path, const std::string& content) {
    HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
  }

  std::string root_;
  platform::FileSecurity& security_ = platform::SystemFileSecurity();
};

TEST_F(FileSecurityWindows, ListingAndAttributeTags) {
  Result<std::vector<platform::DirectoryEntry>> entries = security_.ListDirectory(root_);
  ASSERT_TRUE(entries.ok()) << entries.error().Message();
  std::vector<std::string> names;
  for (const auto& entry : *entries) names.push_back(entry.name);
  // The file system promises no order. The exact comparison also shows that "." and ".." are left
  // out and that sub\a.dll is not listed from the root.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "sub"}));

  Result<platform::FileAttributeTag> dir = security_.GetFileAttributeTag(root_ + "\\sub", false);
  ASSERT_TRUE(dir.ok()) << dir.error().Message();
  EXPECT_NE(dir->attributes & platform::kFileAttributeDirectory, 0u);
  EXPECT_EQ(dir->attributes & platform::kFileAttributeReparsePoint, 0u);
  // A missing last name gives code 2, file not found; listing looks inside the missing directory
  // and gives code 3, path not found.
  EXPECT_EQ(security_.GetFileAttributeTag(root_ + "\\none", true).error().WindowsCode(), 2u);
  EXPECT_EQ(security_.ListDirectory(root_ + "\\none").error().WindowsCode(), 3u);
}

TEST_F(FileSecurityWindows, DescriptorsOfAFreshTreePass) {
  for (const std::string& path : {root_, root_ + "\\b.txt"}) {
    Result<std::unique_ptr<platform::SecurityDescriptor>> descriptor =
        security_.GetNamedSecurityInfo(
            path, platform::kSeFileObject,
            platform::kOwnerSecurityInformation | platform::kDaclSecurityInformation);
    ASSERT_TRUE(descriptor.ok()) << descriptor.error().Message();
    ASSERT_NE(*descriptor, nullptr);
    Result<platform::DaclPresence> dacl = security_.GetSecurityDescriptorDacl(**descriptor);
    ASSERT_TRUE(dacl.ok());
    // An absent or null DACL lets everyone in, so both are ruled out before the text form is
    // judged.
    EXPECT_TRUE(dacl->present);
    EXPECT_FALSE(dacl->null);
    Result<std::string> sddl = security_.ConvertSecurityDescriptorToStringSecurityDescriptor(
        **descriptor, platform::kSddlRevision1, 0xFF);
    ASSERT_TRUE(sddl.ok());
    std::printf("%s: %s\n", path.c_str(), sddl->c_str());
    EXPECT_EQ(sddl->rfind("O:", 0), 0u) << *sddl;
    // The tree belongs to the account running the test, which the fixed list of trusted writers
    // need not contain; passing its SID lets its own entries and ownership through.
    Result<std::string> account = security_.ProcessAccountSid();
    ASSERT_TRUE(account.ok()) << account.error().Message();
    EXPECT_EQ(account->rfind("S-1-5-", 0), 0u) << *account;
    EXPECT_FALSE(lowPrivilegeWriteInSDDL(*sddl, *account).found) << *sddl;
  }
}

TEST_F(FileSecurityWindows, VerifiesARealTree) {
  // Any mode but "debug" reads file contents; without that the mismatch below would go unnoticed.
  InstallDir install_dir(SystemPorts(), platform::SystemDllLoadPolicy(), "release");
  const auto check = [&](std::string_view path, const platform::DirectoryEntry* entry,
                         platform::EntryHandle& handle) {
    return install_dir.verifyPathSecurity(path, entry, handle);
  };
  nativeManifestMap manifest = MakeNativeManifest(
      {{"sub/a.dll", {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}});
  Status status = install_dir.verifyInstallDir(root_, manifest, check);
  EXPECT_TRUE(status.ok()) << status.error().Message();
  // Still 64 hexadecimal digits, so the failure comes from comparing digests, not from a malformed
  // row.
  manifest = MakeNativeManifest({{"sub/a.dll", {std::string(64, '0')}}});
  EXPECT_EQ(install_dir.verifyInstallDir(root_, manifest, check).error().Message(),
            "native file hash mismatch: sub/a.dll");
}

#ifdef STANDIN_WINTUN
// After the walk the library the process loads stays open, shared for
// reading only, while the check lives: nobody can rewrite it, delete it or
// rename another file over it, and the loader still loads it. Other native
// files are released.
TEST_F(FileSecurityWindows, TheLoadedLibraryCannotBeSwappedButStillLoads) {
  // The macro must be a string literal, as it is joined to "Z:" at compile time. Wine maps Z: to
  // the Unix root by default, so /x/y.dll becomes Z:\x\y.dll.
  std::string standin = "Z:" STANDIN_WINTUN;
  std::replace(standin.begin(), standin.end(), '/', '\\');
  const std::wstring dll = ToWide(root_ + "\\wireguard.dll");
  const std::wstring other = ToWide(root_ + "\\sub\\a.dll");
  const std::wstring planted = ToWide(root_ + "\\planted.bin");
  ASSERT_TRUE(CopyFileW(ToWide(standin).c_str(), dll.c_str(), FALSE)) << GetLastError();
  Write(root_ + "\\planted.bin", "planted");
  {
    InstallDir install_dir(SystemPorts(), platform::SystemDllLoadPolicy(), "release");
    // The library's content depends on the build, so its digest is computed here instead of
    // written down.
    Result<std::string> digest = install_dir.nativeFiles().sha256File(FromWide(dll));
    ASSERT_TRUE(digest.ok()) << digest.error().Message();
    const nativeManifestMap manifest = MakeNativeManifest(
        {{"wireguard.dll", {*digest}},
         {"sub/a.dll", {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}});
    Status status = install_dir.verifyInstallDir(root_, manifest, nullptr);
    ASSERT_TRUE(status.ok()) << status.error().Message();

    // This open shares everything, so only the sharing mode of the handle already held can refuse
    // it.
    HANDLE writer = CreateFileW(dll.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(MoveFileExW(planted.c_str(), dll.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(dll.c_str()));

    HMODULE library = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_NE(library, nullptr) << GetLastError();
    // A library still mapped would itself block the replacement after this block.
    if (library != nullptr) FreeLibrary(library);

    // A library this process does not load is not held.
    HANDLE other_writer =
        CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Opening with share mode 0 fails while another handle has the file open for reading, so
    // success shows that none is left.
    EXPECT_NE(other_writer, INVALID_HANDLE_VALUE) << GetLastError();
    if (other_writer != INVALID_HANDLE_VALUE) CloseHandle(other_writer);
  }
  // Released with the check, the file can be replaced again.
  EXPECT_TRUE(MoveFileExW(planted.c_str(), dll.c_str(), MOVEFILE_REPLACE_EXISTING))
      << GetLastError();
  // The move turned planted.bin into wireguard.dll, so one deletion clears both names.
  DeleteFileW(dll.c_str());
}

// Names ending in a dot or a blank are reached exactly through "\\?\"
// paths, and refused.
TEST_F(FileSecurityWindows, NamesWin32WouldChangeAreRefused) {
  const std::string odd = root_ + "\\sub\\x.dll ";
  // Without the prefix Win32 strips the trailing blank and would create x.dll instead.
  const std::wstring wide = ToWide("\\\\?\\" + odd);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
  InstallDir install_dir(SystemPorts(), platform::SystemDllLoadPolicy(), "release");
  const nativeManifestMap manifest = MakeNativeManifest(
      {{"sub/a.dll", {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}});
  Status status = install_dir.verifyInstallDir(root_, manifest, nullptr);
  // Deleted before the assertions, because a failing ASSERT leaves the test at once and the file
  // would keep sub from being removed.
  DeleteFileW(wide.c_str());
  ASSERT_FALSE(status.ok());
  // The file has no manifest row either; the exact message shows that its name is what got it
  // refused.
  EXPECT_EQ(status.error().Message(), "unsupported name: " + odd);
}
#endif

}  // namespace
}  // namespace orvel::dll_security
