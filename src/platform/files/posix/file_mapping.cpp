// Linux side of the file-mapping port: a descriptor stands for both the file
// and the mapping object (the mapping gets a descriptor of its own, so it
// outlives the file handle the way a Windows mapping does), and views are
// shared mmaps, which other processes mapping the file see at once.
#include "platform/files/file_mapping.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/format.h"

namespace orvel::platform {
namespace {

// The Windows codes for the few errno values callers may want to tell apart,
// so an error reads and tests alike on both systems.
Error ErrnoError(const char* call, int err) {
  const std::string message = Sprintf("%s: %s", call, std::strerror(err));
  switch (err) {
    case ENOENT:
      return Error::FromWindows(2, message);  // ERROR_FILE_NOT_FOUND
    case EACCES:
    case EPERM:
    case EROFS:
      return Error::FromWindows(5, message);  // ERROR_ACCESS_DENIED
    case ENOSPC:
      return Error::FromWindows(112, message);  // ERROR_DISK_FULL
    default:
      return Error(message);
  }
}

class PosixFileMapping final : public FileMappingApi {
 public:
  Result<NativeHandle> CreateFile(std::string_view path, FileOpenMode mode) override {
    const std::string name(path);
    const int flags = mode == FileOpenMode::kReadWriteCreate ? O_RDWR | O_CREAT | O_CLOEXEC
                                                             : O_RDONLY | O_CLOEXEC;
    const int fd = ::open(name.c_str(), flags, 0644);
    if (fd < 0) return ErrnoError("open", errno);
    return static_cast<NativeHandle>(fd);
  }

  Result<uint64_t> GetFileSize(NativeHandle file) override {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) return ErrnoError("fstat", errno);
    return static_cast<uint64_t>(st.st_size);
  }

  Status SetFileSize(NativeHandle file, uint64_t size) override {
    if (::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) != 0) {
      return ErrnoError("ftruncate", errno);
    }
    return Ok();
  }

  Result<NewMapping> CreateFileMapping(NativeHandle file, MappingProtection) override {
    // Windows refuses to map an empty file (ERROR_FILE_INVALID).
    Result<uint64_t> size = GetFileSize(file);
    if (!size.ok()) return size.error();
    if (*size == 0) return Error::FromWindows(1006);
    const int fd = ::fcntl(static_cast<int>(file), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return ErrnoError("dup", errno);
    return NewMapping{static_cast<NativeHandle>(fd), false};
  }

  Result<MappedView> MapViewOfFile(NativeHandle mapping, uint32_t access, size_t bytes) override {
    if (bytes == 0) {
      Result<uint64_t> size = GetFileSize(mapping);
      if (!size.ok()) return size.error();
      bytes = static_cast<size_t>(*size);
    }
    const int prot = (access & kFileMapWrite) != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
    void* address = ::mmap(nullptr, bytes, prot, MAP_SHARED, static_cast<int>(mapping), 0);
    if (address == MAP_FAILED) return ErrnoError("mmap", errno);
    return MappedView{address, bytes};
  }

  Status FlushViewOfFile(const MappedView& view, size_t bytes) override {
    if (::msync(view.address, bytes == 0 ? view.size : bytes, MS_ASYNC) != 0) {
      return ErrnoError("msync", errno);
    }
    return Ok();
  }

  void UnmapViewOfFile(const MappedView& view) override { ::munmap(view.address, view.size); }

  void CloseHandle(NativeHandle handle) override { ::close(static_cast<int>(handle)); }
};

}  // namespace

FileMappingApi& SystemFileMapping() {
  static PosixFileMapping api;
  return api;
}

}  // namespace orvel::platform
