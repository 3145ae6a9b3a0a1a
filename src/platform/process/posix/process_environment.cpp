// Linux: the running process and the temporary directory.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/posix/posix_errors.h"
#include "platform/process/process_environment.h"

namespace orvel::platform {
namespace {

class PosixProcessEnvironment final : public ProcessEnvironment {
 public:
  Result<std::string> ExecutablePath() override {
    std::string buffer(4096, '\0');
    // readlink adds no terminating null and returns the number of bytes written, so the resize
    // below is what sets the string's real length.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return posix::ErrorFromErrno(errno);
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }

  // A rooted path comes back unchanged, and "." or ".." elements are not resolved. With current
  // directory "/home/u", "a/b" gives "/home/u/a/b".
  Result<std::string> FullPathName(std::string_view path) override {
    // Windows paths reach Linux with a backslash or "/" between elements.
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return std::string(path);
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return posix::ErrorFromErrno(errno);
    // getcwd reports no length, so the string is cut at its first null; otherwise the padding
    // would end up in the middle of the joined path.
    cwd.resize(cwd.find('\0'));
    return cwd + "/" + std::string(path);
  }

  int64_t CurrentProcessId() override { return getpid(); }

  // Each argument in the file ends with a null, so "a\0\0b\0" yields "a", "" and "b". An
  // unreadable file yields an empty list.
  std::vector<std::string> CommandLine() override {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
      const size_t end = all.find('\0', start);
      args.push_back(all.substr(start, end - start));
      // Without a closing null, substr has already taken the rest. Going on would wrap npos + 1 to
      // 0 and start over.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return args;
  }

  bool HasTempPath2() override { return true; }
  Result<std::string> TempPath2() override { return TempPath(); }
  Result<std::string> TempPath() override {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, and no trailing slash is added.
    return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp");
  }
};

}  // namespace

ProcessEnvironment& SystemProcessEnvironment() {
  static PosixProcessEnvironment environment;
  return environment;
}

}  // namespace orvel::platform
