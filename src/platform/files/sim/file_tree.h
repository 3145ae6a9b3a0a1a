// A directory tree of the simulated Windows for the installation-directory
// checks: directories, files with content, links, and a security descriptor
// per entry given as SDDL text by the test. It answers both the file port
// (file content through an inner MemoryFileIo) and the file-security port.
// Names compare without regard to letter case, as on Windows.
//
// Security descriptors are decoded from their text here, as Windows keeps
// them (platform/security/sim/sddl_descriptor.h): "" has no DACL,
// "D:NO_ACCESS_CONTROL" a null one, "D:" an empty one; reading with
// DACL_SECURITY_INFORMATION keeps only the "D:" part. A file opened through
// the file port answers with the same descriptor.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/files/file_io.h"
#include "platform/files/sim/file_io.h"
#include "platform/security/file_security.h"
#include "platform/security/sim/sddl_descriptor.h"

namespace orvel::platform::sim {

class SimFileTree final : public FileIo, public FileSecurity {
 public:
  SimFileTree();
  ~SimFileTree() override;

  // The test's tree. Parents are not created on their own.
  void AddDirectory(const std::string& path, std::string sddl = kSafeSddl);
  void AddFile(const std::string& path, std::string content, std::string sddl = kSafeSddl);
  // A reparse point at `path` (symbolic link or junction by `tag`) that
  // resolves to `target`; `directory` is what the link itself says it is.
  void AddLink(const std::string& path, const std::string& target, bool directory,
               uint32_t tag = kReparseTagSymlink);
  void SetSddl(const std::string& path, std::string sddl);
  // Another file with `content` renamed over the file at `path`; refused
  // as MemoryFileIo::Replace refuses it.
  Status Replace(const std::string& path, std::string content);
  void Remove(const std::string& path);

  // Failures a test can arrange, per path; nullopt clears them.
  void FailList(const std::string& path, std::optional<Error> error);
  void FailSecurityInfo(const std::string& path, std::optional<Error> error);
  // GetNamedSecurityInfoW succeeds for `path` but returns no descriptor.
  void NoDescriptor(const std::string& path);
  void FailConvert(const std::string& path, std::optional<Error> error);
  void FailRead(const std::string& path, std::optional<Error> error);

  // Files opened and descriptors handed out that are still alive.
  int OpenFiles() const { return files_.OpenFiles(); }
  int LiveDescriptors() const;
  // Entry handles (OpenEntry) still open.
  int LiveEntries() const;
  // How often OpenEntry opened the entry at `path`, and how many calls
  // named a path instead of going through an open handle
  // (GetFileAttributeTag, GetAttributes, GetNamedSecurityInfo,
  // ListDirectory, OpenForRead).
  int EntryOpens(const std::string& path) const;
  int CallsByName() const;
  // Bytes read through files opened here.
  int64_t BytesRead() const;

  // FileIo.
  Result<std::unique_ptr<File>> OpenForAppend(std::string_view path) override;
  Result<std::unique_ptr<File>> OpenReadWrite(std::string_view path) override;
  Result<std::unique_ptr<File>> OpenTruncated(std::string_view path) override;
  Result<uint32_t> GetAttributes(std::string_view path) override;
  Status SetAttributes(std::string_view path, uint32_t attributes) override;
  Result<std::unique_ptr<File>> OpenForRead(std::string_view path) override;

  // FileSecurity. A path without the "\\?\" prefix loses the trailing dots
  // and blanks of its elements, as Win32 drops them.
  Result<std::unique_ptr<EntryHandle>> OpenEntry(std::string_view path,
                                                 bool share_read_only) override;
  Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view directory) override;
  Result<FileAttributeTag> GetFileAttributeTag(std::string_view path, bool follow_links) override;
  Result<std::unique_ptr<SecurityDescriptor>> GetNamedSecurityInfo(
      std::string_view path, uint32_t object_type, uint32_t security_information) override;
  Result<DaclPresence> GetSecurityDescriptorDacl(const SecurityDescriptor& descriptor) override;
  Result<std::string> ConvertSecurityDescriptorToStringSecurityDescriptor(
      const SecurityDescriptor& descriptor, uint32_t revision,
      uint32_t security_information) override;
  Result<std::string> ProcessAccountSid() override;

  // The account the simulated process runs as.
  std::string account_sid = "S-1-5-18";
  std::optional<Error> account_sid_error;

 private:
  struct Node {
    std::string path;  // as the test wrote it, cleaned
    uint32_t attributes = 0;
    uint32_t reparse_tag = 0;
    std::string link_target;
    std::string sddl;
  };
  struct State;
  class Entry;

  // Called with the lock held.
  Result<std::vector<DirectoryEntry>> ListLocked(const std::string& key, const Node& node);
  Result<std::unique_ptr<SecurityDescriptor>> DescriptorLocked(const std::string& key,
                                                               const Node& node,
                                                               uint32_t security_information);

  // The node at `path`, following links when asked; null when missing.
  const Node* Find(std::string_view path, bool follow_links) const;
  Result<std::unique_ptr<File>> OpenExisting(std::string_view path, bool read_only);

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;  // by lower-case cleaned path
  std::map<std::string, Error> list_failures_;
  std::map<std::string, Error> security_failures_;
  std::map<std::string, Error> convert_failures_;
  std::map<std::string, bool> no_descriptor_;
  std::map<std::string, int> entry_opens_;
  int calls_by_name_ = 0;
  std::shared_ptr<State> state_;
  MemoryFileIo files_;
};

}  // namespace orvel::platform::sim
