// Linux: directory listings and links are real; Linux files carry no Windows
// security descriptors, so asking for one reports that the request is not
// supported.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_security.h"
#include "platform/posix/posix_errors.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

// Maps a Linux mode to Windows attribute bits. A link shows up as a reparse point only if st came
// from lstat, because stat describes the target.
FileAttributeTag FromStat(const struct stat& st) {
  FileAttributeTag tag;
  if (S_ISDIR(st.st_mode)) tag.attributes |= kFileAttributeDirectory;
  if (S_ISLNK(st.st_mode)) {
    tag.attributes |= kFileAttributeReparsePoint;
    tag.reparse_tag = kReparseTagSymlink;
  }
  // Looks at the owner's write bit alone, so a file with mode 0444 is read-only and one with 0644
  // is not, whoever is asking.
  if ((st.st_mode & S_IWUSR) == 0) tag.attributes |= 0x1;  // read-only
  return tag;
}

class PosixFileSecurity final : public FileSecurity {
 public:
  Result<std::vector<DirectoryEntry>> ListDirectory(std::string_view directory) override {
    const std::string path = posix::PosixPath(directory);
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return posix::ErrorFromErrno(errno);
    std::vector<DirectoryEntry> entries;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared here and again after each entry, so that a value left by other calls is not taken
    // for a read error.
    errno = 0;
    while (const dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // lstat describes a link itself, so a dangling link is still listed. A failure on one entry
      // gives up the whole listing.
      if (lstat((path + "/" + name).c_str(), &st) != 0) {
        // Saved first, because closedir may change errno.
        const int error = errno;
        closedir(dir);
        return posix::ErrorFromErrno(error);
      }
      const FileAttributeTag tag = FromStat(st);
      entries.push_back(DirectoryEntry{name, tag.attributes, tag.reparse_tag});
      errno = 0;
    }
    const int error = errno;
    closedir(dir);
    // A read error partway through drops the entries gathered so far, so a partial listing is not
    // returned as complete.
    if (error != 0) return posix::ErrorFromErrno(error);
    return entries;
  }

  Result<FileAttributeTag> GetFileAttributeTag(std::string_view path, bool follow_links) override {
    struct stat st {};
    const std::string posix_path = posix::PosixPath(path);
    // Following links reports the target's attributes and fails on a dangling link; otherwise the
    // link itself is described, with its reparse tag.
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

}  // namespace

FileSecurity& SystemFileSecurity() {
  static PosixFileSecurity security;
  return security;
}

}  // namespace orvel::platform
