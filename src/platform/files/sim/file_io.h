// Files kept in memory, keyed by their exact path, with failures a test can
// arrange. Thread-safe. Every open file counts until closed or destroyed, so
// tests can check that no handle is left behind.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/files/file_io.h"

namespace orvel::platform::sim {

class MemoryFileIo final : public FileIo {
 public:
  MemoryFileIo();
  ~MemoryFileIo() override;

  Result<std::unique_ptr<File>> OpenForAppend(std::string_view path) override;
  Result<std::unique_ptr<File>> OpenReadWrite(std::string_view path) override;
  Result<std::unique_ptr<File>> OpenTruncated(std::string_view path) override;
  Result<uint32_t> GetAttributes(std::string_view path) override;
  Status SetAttributes(std::string_view path, uint32_t attributes) override;
  // Writes through the file fail with 5, as they do on Windows. While it is
  // open, opens for writing and Replace fail with ERROR_SHARING_VIOLATION.
  Result<std::unique_ptr<File>> OpenForRead(std::string_view path) override;

  // What MoveFileExW with MOVEFILE_REPLACE_EXISTING does to `path`: a new
  // file with `content` takes the name. Refused with ERROR_SHARING_VIOLATION
  // while a handle without delete sharing is open on the old file; handles
  // open on the old file keep reading the old content.
  Status Replace(const std::string& path, std::string content);

  // The test's view of the files.
  void SetContent(const std::string& path, std::string content, uint32_t attributes = 0);
  // The security descriptor of the file at `path`, as SDDL text; a file
  // made here starts with kSafeSddl. Nothing happens when there is none.
  void SetSddl(const std::string& path, std::string sddl);
  // Gives the file at `path` a second name, `link` (a hard link).
  void AddLink(const std::string& path, const std::string& link);
  std::optional<std::string> Content(const std::string& path) const;
  std::optional<uint32_t> Attributes(const std::string& path) const;
  bool Exists(const std::string& path) const;

  // Every open of `path` fails with `error` (nullopt: opens succeed again).
  void FailOpen(const std::string& path, std::optional<Error> error);
  // Reads and writes of files at `path` fail with `error`.
  void FailRead(const std::string& path, std::optional<Error> error);
  void FailWrite(const std::string& path, std::optional<Error> error);
  // SecurityInfo of files at `path` fails with `error`.
  void FailSecurityInfo(const std::string& path, std::optional<Error> error);

  // Files opened and not yet closed.
  int OpenFiles() const;
  // Descriptors handed out by SecurityInfo and not yet freed.
  int LiveDescriptors() const;
  // Handles of the files opened so far, in order; they start at 0x100.
  uintptr_t LastHandle() const;

 public:
  // Access and sharing of one open handle, as CreateFileW takes them.
  struct Opening {
    bool write = false;
    bool share_write = true;
    bool share_delete = true;
  };

 private:
  struct State;
  class MemoryFile;
  Result<std::unique_ptr<File>> Open(std::string_view path, bool create, bool truncate, bool append,
                                     bool read_only = false);
  std::shared_ptr<State> state_;
};

}  // namespace orvel::platform::sim
