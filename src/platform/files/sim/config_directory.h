// An in-memory stand-in for the data-directory calls: a set of paths with
// attributes, a log of every call, and switches for the odd cases (a
// directory that vanishes between creation and opening, a final path that
// points elsewhere). Paths compare without regard to ASCII case.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/config_directory.h"

namespace orvel::platform::sim {

class SimConfigDirectory final : public ConfigDirectory {
 public:
  SimConfigDirectory();

  void SetProgramFiles(std::string path);
  void FailProgramFiles(Error error);
  void AddEntry(const std::string& path, uint32_t attributes);
  void RemoveEntry(const std::string& path);
  // The final path the system reports for `path` (default "\\?\" + path).
  void SetFinalPath(const std::string& path, std::string final_path);
  // The next `times` opens of an existing path fail with ERROR_FILE_NOT_FOUND
  // and remove it, as if someone deleted it in between.
  void VanishOnOpen(int times);
  bool Exists(const std::string& path);
  // The SDDL text last applied to `path` through SetKernelObjectSecurity.
  std::optional<std::string> AppliedSecurity(const std::string& path);
  std::vector<std::string> Calls();
  size_t OpenHandles();

  Result<std::string> ProgramFilesFolder() override;
  Result<std::unique_ptr<SecurityDescriptor>> SecurityDescriptorFromSddl(
      std::string_view sddl) override;
  Status MakeDirectory(std::string_view path, const SecurityDescriptor* descriptor) override;
  Result<std::unique_ptr<Handle>> OpenHandle(std::string_view path, uint32_t access, uint32_t share,
                                             uint32_t disposition,
                                             uint32_t flags_and_attributes) override;
  Result<uint32_t> FileAttributes(Handle& handle) override;
  Result<FinalPathAnswer> FinalPathNameByHandle(Handle& handle, uint32_t buffer_units,
                                                uint32_t flags) override;
  Status SetKernelObjectSecurity(Handle& handle, uint32_t information,
                                 const SecurityDescriptor& descriptor) override;

 private:
  struct Entry {
    uint32_t attributes = 0;
    std::string final_path;
    std::optional<std::string> security;
  };
  class SimHandle;
  static std::string key(std::string_view path);
  static std::string parentOf(const std::string& path);

  std::mutex mutex_;
  std::string program_files_ = "C:\\Program Files";
  std::optional<Error> program_files_error_;
  std::map<std::string, Entry> entries_;
  int vanish_ = 0;
  size_t open_handles_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace orvel::platform::sim
