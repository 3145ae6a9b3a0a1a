#include "platform/files/config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace orvel::platform {
namespace {

// The Windows code closest to an errno value, so callers can test for the
// same conditions on both systems.
Error errnoError(int e) {
  switch (e) {
    case ENOENT:
      return Error::FromWindows(2, "The system cannot find the file specified.");
    case ENOTDIR:
      return Error::FromWindows(3, "The system cannot find the path specified.");
    case EACCES:
    case EPERM:
      return Error::FromWindows(5, "Access is denied.");
    default:
      return Error(std::strerror(e));
  }
}

class PosixConfigFileReader final : public ConfigFileReader {
 public:
  Result<std::string> ReadFile(std::string_view path) override {
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Errorf("open %s: %w", name, errnoError(errno));
    std::string content;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(fd);
        return Errorf("read %s: %w", name, errnoError(e));
      }
      if (got == 0) break;
      content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return content;
  }
};

}  // namespace

ConfigFileReader& SystemConfigFileReader() {
  static PosixConfigFileReader reader;
  return reader;
}

}  // namespace orvel::platform
