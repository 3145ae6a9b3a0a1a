// Linux: directory listings and links are real; Linux files carry no Windows
// security descriptors, so asking for one reports that the request is not
// supported.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_errors.h"
#include "platform/security/file_security.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

// Translates a mode into Windows attributes. A directory with mode 0555 gets the directory and
// read-only bits; a plain file with mode 0644 gets none. Read-only reflects the owner's write bit,
// not whether this process may write. A link is recognized only if `st` was filled without
// following it.
FileAttributeTag FromStat(const struct stat& st) {
  FileAttributeTag tag;
  if (S_ISDIR(st.st_mode)) tag.attributes |= kFileAttributeDirectory;
  if (S_ISLNK(st.st_mode)) {
    tag.attributes |= kFileAttributeReparsePoint;
    tag.reparse_tag = kReparseTagSymlink;
  }
  if ((st.st_mode & S_IWUSR) == 0) tag.attributes |= 0x1;  // read-only
  return tag;
}

// The names in the directory open as `fd` (which this takes and closes),
// each described without following a link.
Result<std::vector<DirectoryEntry>> ListDirectoryFd(int fd) {
  // On success the stream owns `fd` and closedir closes it; on failure it is still ours to close.
  // errno is saved first because close may overwrite it.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return posix::ErrorFromErrno(error);
  }
  // A descriptor from PosixEntryHandle::List shares its read position with the handle's own, so
  // without the rewind a second listing would begin where the first one ended.
  rewinddir(dir);
  std::vector<DirectoryEntry> entries;
  // readdir returns null both at the end and on an error, and errno alone tells them apart. It is
  // cleared here and again after each described entry, since the calls in the loop may set it.
  errno = 0;
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The name is resolved against the open directory, so renaming that directory meanwhile does
    // no harm. One entry that cannot be described, such as a file deleted since readdir returned
    // it, fails the whole listing.
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      closedir(dir);
      return posix::ErrorFromErrno(error);
    }
    const FileAttributeTag tag = FromStat(st);
    entries.push_back(DirectoryEntry{name, tag.attributes, tag.reparse_tag});
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  const int error = errno;
  closedir(dir);
  if (error != 0) return posix::ErrorFromErrno(error);
  return entries;
}

// A file or directory opened once; a symbolic link is described, never
// opened through.
class PosixEntryHandle final : public EntryHandle {
 public:
  // Takes ownership of `fd`; the destructor closes it.
  PosixEntryHandle(int fd, FileAttributeTag tag) : fd_(fd), tag_(tag) {}
  ~PosixEntryHandle() override {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  PosixEntryHandle(const PosixEntryHandle&) = delete;
  PosixEntryHandle& operator=(const PosixEntryHandle&) = delete;

  // Answers with what was recorded at opening; later changes to the file do not show.
  Result<FileAttributeTag> AttributeTag() override { return tag_; }
  Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }
  Result<std::vector<DirectoryEntry>> List() override;
  // Successive reads continue where the last one stopped, and 0 means the end of the file. A
  // symbolic link has no descriptor to read from and is refused.
  Result<size_t> Read(char* buffer, size_t size) override {
    if (fd_ < 0) return Error::FromWindows(kErrorInvalidFunction);
    const ssize_t n = read(fd_, buffer, size);
    if (n < 0) return posix::ErrorFromErrno(errno);
    return static_cast<size_t>(n);
  }

 private:
  int fd_;  // -1 for a symbolic link
  FileAttributeTag tag_;
};

class PosixFileSecurity final : public FileSecurity {
 public:
  // The sharing argument is ignored: opening a file on Linux does not keep others from writing,
  // renaming or deleting it.
  Result<std::unique_ptr<EntryHandle>> OpenEntry(std::string_view path, bool) override {
    // The escaped literal is four characters long: "\\?\C:\dir" is passed on to PosixPath as
    // "C:\dir".
    constexpr std::string_view kLongPrefix = "\\\\?\\";
    if (path.starts_with(kLongPrefix)) path.remove_prefix(kLongPrefix.size());
    const std::string posix_path = posix::PosixPath(path);
    struct stat st {};
    // lstat decides whether the name is a link before anything is opened. A link keeps fd at -1
    // and is described from this result.
    if (lstat(posix_path.c_str(), &st) != 0) return posix::ErrorFromErrno(errno);
    int fd = -1;
    if (!S_ISLNK(st.st_mode)) {
      // If the name turns into a link after lstat, O_NOFOLLOW makes the open fail instead of
      // following it.
      fd = open(posix_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return posix::ErrorFromErrno(errno);
      // Overwrites the lstat result, so the tag describes the file actually opened even if the
      // name was replaced in between.
      if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return posix::ErrorFromErrno(error);
      }
    }
    return std::unique_ptr<EntryHandle>(std::make_unique<PosixEntryHandle>(fd, FromStat(st)));
  }

  Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view directory) override {
    const std::string path = posix::PosixPath(directory);
    // O_DIRECTORY rejects anything but a directory. Unlike OpenEntry, this follows a link in the
    // last component.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return posix::ErrorFromErrno(errno);
    return ListDirectoryFd(fd);
  }

  Result<FileAttributeTag> GetFileAttributeTag(std::string_view path, bool follow_links) override {
    struct stat st {};
    const std::string posix_path = posix::PosixPath(path);
    // With follow_links the target is described, so the reparse bit is never set, and a dangling
    // link is an error.
    const int rc = follow_links ? stat(posix_path.c_str(), &st) : lstat(posix_path.c_str(), &st);
    if (rc != 0) return posix::ErrorFromErrno(errno);
    return FromStat(st);
  }

  Result<std::unique_ptr<SecurityDescriptor>> GetNamedSecurityInfo(std::string_view, uint32_t,
                                                                   uint32_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }
  Result<DaclPresence> GetSecurityDescriptorDacl(const SecurityDescriptor&) override {
    return Error::FromWindows(kErrorNotSupported);
  }
  Result<std::string> ConvertSecurityDescriptorToStringSecurityDescriptor(const SecurityDescriptor&,
                                                                          uint32_t,
                                                                          uint32_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }
  Result<std::string> ProcessAccountSid() override {
    return Error::FromWindows(kErrorNotSupported);
  }
};

// ListDirectoryFd closes the descriptor it is given, so it gets a duplicate and the handle stays
// usable for further calls. A handle on a regular file passes the first check and fails in
// fdopendir.
Result<std::vector<DirectoryEntry>> PosixEntryHandle::List() {
  if (fd_ < 0) return Error::FromWindows(267);  // ERROR_DIRECTORY
  const int listing = dup(fd_);
  if (listing < 0) return posix::ErrorFromErrno(errno);
  return ListDirectoryFd(listing);
}

}  // namespace

FileSecurity& SystemFileSecurity() {
  static PosixFileSecurity security;
  return security;
}

}  // namespace orvel::platform
