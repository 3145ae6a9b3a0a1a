// Linux: plain files through open(2) and friends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_io.h"
#include "platform/posix/posix_errors.h"

namespace orvel::platform {
namespace {

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
  }

  Result<size_t> Read(char* buffer, size_t size) override {
    const ssize_t n = read(fd_, buffer, size);
    if (n < 0) return posix::ErrorFromErrno(errno);
    return static_cast<size_t>(n);
  }

  Result<size_t> Write(std::string_view data) override {
    const ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0) return posix::ErrorFromErrno(errno);
    return static_cast<size_t>(n);
  }

  Result<int64_t> Seek(int64_t offset, SeekOrigin origin) override {
    const int whence = origin == SeekOrigin::kBegin     ? SEEK_SET
                       : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                        : SEEK_END;
    // A position past the end is accepted and does not change the file's size by itself.
    const off_t position = lseek(fd_, offset, whence);
    if (position < 0) return posix::ErrorFromErrno(errno);
    return static_cast<int64_t>(position);
  }

  Result<int64_t> Size() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return posix::ErrorFromErrno(errno);
    return static_cast<int64_t>(st.st_size);
  }

  Status Close() override {
    const int fd = fd_;
    // Cleared before close is called, so neither a second Close nor the destructor can close a
    // number the system may already have given to another file. This holds even when close reports
    // an error.
    fd_ = -1;
    if (fd < 0) return posix::ErrorFromErrno(EBADF);
    if (close(fd) != 0) return posix::ErrorFromErrno(errno);
    return Ok();
  }

  Result<FileInformation> Information() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return posix::ErrorFromErrno(errno);
    FileInformation information;
    information.attributes = S_ISLNK(st.st_mode) ? kFileAttributeReparsePoint : 0;
    // Only the owner's write bit decides: mode 0444 reads as read-only, 0644 does not.
    if ((st.st_mode & S_IWUSR) == 0) information.attributes |= kFileAttributeReadOnly;
    information.links = static_cast<uint32_t>(st.st_nlink);
    return information;
  }

  Status SetAttributes(uint32_t attributes) override {
    // Through a handle, 0 means no change. The SetAttributes that takes a path has no such case:
    // there 0 makes the file writable.
    if (attributes == 0) return Ok();
    struct stat st {};
    if (fstat(fd_, &st) != 0) return posix::ErrorFromErrno(errno);
    // Keeps the permission bits and drops the file type. Setting read-only turns 0664 into 0444;
    // clearing it afterwards gives 0644, because only the owner's write bit is put back.
    mode_t mode = st.st_mode & 07777;
    if ((attributes & kFileAttributeReadOnly) != 0) {
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
      mode |= S_IWUSR;
    }
    if (fchmod(fd_, mode) != 0) return posix::ErrorFromErrno(errno);
    return Ok();
  }

  // Linux files carry no Windows security descriptor.
  Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }

  Status SetEndOfFile() override {
    // The current position becomes the new size: a longer file is cut there, a shorter one is
    // extended with zero bytes. The position itself stays where it was.
    const off_t position = lseek(fd_, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd_, position) != 0) return posix::ErrorFromErrno(errno);
    return Ok();
  }

  uintptr_t NativeHandle() const override { return static_cast<uintptr_t>(fd_); }

 private:
  int fd_;
};

// O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and O_CLOEXEC
// keeps the descriptor out of programs started later. The mode 0666, reduced by the umask, matters
// only when O_CREAT creates the file.
Result<std::unique_ptr<File>> Open(std::string_view path, int flags) {
  const int fd = open(posix::PosixPath(path).c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return posix::ErrorFromErrno(errno);
  return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
}

class PosixFileIo final : public FileIo {
 public:
  Result<std::unique_ptr<File>> OpenForAppend(std::string_view path) override {
    // With O_APPEND the system moves to the end before each write, whatever position Seek has set.
    return Open(path, O_WRONLY | O_APPEND | O_CREAT);
  }
  Result<std::unique_ptr<File>> OpenReadWrite(std::string_view path) override {
    return Open(path, O_RDWR);
  }
  Result<std::unique_ptr<File>> OpenTruncated(std::string_view path) override {
    // The old content is gone as soon as the open succeeds. Without O_CREAT a missing file is an
    // error.
    return Open(path, O_WRONLY | O_TRUNC);
  }
  Result<uint32_t> GetAttributes(std::string_view path) override {
    struct stat st {};
    if (stat(posix::PosixPath(path).c_str(), &st) != 0) return posix::ErrorFromErrno(errno);
    return (st.st_mode & S_IWUSR) != 0 ? uint32_t{0} : kFileAttributeReadOnly;
  }
  Status SetAttributes(std::string_view path, uint32_t attributes) override {
    const std::string posix_path = posix::PosixPath(path);
    struct stat st {};
    if (stat(posix_path.c_str(), &st) != 0) return posix::ErrorFromErrno(errno);
    mode_t mode = st.st_mode & 07777;
    if ((attributes & kFileAttributeReadOnly) != 0) {
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
      mode |= S_IWUSR;
    }
    if (chmod(posix_path.c_str(), mode) != 0) return posix::ErrorFromErrno(errno);
    return Ok();
  }
  Result<std::unique_ptr<File>> OpenForRead(std::string_view path) override {
    return Open(path, O_RDONLY);
  }
};

}  // namespace

FileIo& SystemFileIo() {
  static PosixFileIo files;
  return files;
}

}  // namespace orvel::platform
