// The Windows error code that matches an errno value, so portable code tests
// for "file not found" and its kin the same way on both systems.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "platform/windows_errors.h"

namespace orvel::platform::posix {

inline Error ErrorFromErrno(int error) {
  uint32_t code;
  switch (error) {
    case ENOENT:
      code = 2;  // ERROR_FILE_NOT_FOUND
      break;
    case ENOTDIR:
      code = 3;  // ERROR_PATH_NOT_FOUND
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = 5;  // ERROR_ACCESS_DENIED
      break;
    case EBADF:
      code = 6;  // ERROR_INVALID_HANDLE
      break;
    case EEXIST:
      code = 80;  // ERROR_FILE_EXISTS
      break;
    case ENOSPC:
      code = 112;  // ERROR_DISK_FULL
      break;
    default:
      code = 31;  // ERROR_GEN_FAILURE
      break;
  }
  return Error::FromWindows(code, std::strerror(error));
}

// What every call answers that has no Linux counterpart.
inline Error NotSupported() { return Error::FromWindows(kErrorNotSupported); }

// Windows paths name Linux files with "/" in place of "\".
inline std::string PosixPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace orvel::platform::posix
