// Files in memory behind the file-mapping port, so the ring log's own code
// can open, size and map its file on the simulated machine. A view points
// straight into the file's bytes, so every view of a file sees every write,
// as views of one mapping do on Windows; a file cannot change size while a
// view of it is mapped (ERROR_USER_MAPPED_FILE).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/files/file_mapping.h"
#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

class MemoryFileMapping final : public FileMappingApi {
 public:
  // With faults, the calls that can make opening fail are recorded there and
  // can be failed: "CreateFileW(NAME)" with the file's name without its
  // directory, "SetEndOfFile", "CreateFileMappingW" and "MapViewOfFile". Set
  // before the first call.
  CallFaults* faults = nullptr;

  // The size of the file at `path`, if there is one.
  std::optional<uint64_t> FileSize(const std::string& path) const;
  // Handles and views still open.
  int OpenHandles() const;
  int MappedViews() const;

  Result<NativeHandle> CreateFile(std::string_view path, FileOpenMode mode) override;
  Result<uint64_t> GetFileSize(NativeHandle file) override;
  Status SetFileSize(NativeHandle file, uint64_t size) override;
  Result<NewMapping> CreateFileMapping(NativeHandle file, MappingProtection protection) override;
  Result<MappedView> MapViewOfFile(NativeHandle mapping, uint32_t access, size_t bytes) override;
  Status FlushViewOfFile(const MappedView& view, size_t bytes) override;
  void UnmapViewOfFile(const MappedView& view) override;
  void CloseHandle(NativeHandle handle) override;

 private:
  struct File {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size = 0;
    int views = 0;
  };
  struct Handle {
    std::string path;
    bool mapping = false;
  };

  std::optional<Error> enter(std::string_view call);
  // The file a handle of the given kind stands for. Needs mutex_.
  File* fileOf(NativeHandle handle, bool mapping);

  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
  std::map<NativeHandle, Handle> handles_;
  // Each view's address, with its file's path.
  std::multimap<void*, std::string> views_;
  NativeHandle next_handle_ = 0x100;
};

}  // namespace orvel::platform::sim
