// The process environment port: what the operating system says about the
// running process (its executable, id and command line) and where the
// account's temporary files go. One method per system call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvel::platform {

class ProcessEnvironment {
 public:
  virtual ~ProcessEnvironment() = default;

  // The running executable's path as the system reports it
  // (GetModuleFileNameW for the process's own module; /proc/self/exe).
  virtual Result<std::string> ExecutablePath() = 0;

  // `path` made absolute against the current directory, without touching
  // the file (GetFullPathNameW).
  virtual Result<std::string> FullPathName(std::string_view path) = 0;

  // GetCurrentProcessId / getpid.
  virtual int64_t CurrentProcessId() = 0;

  // The whole command line split into arguments, the program name first
  // (CommandLineToArgvW of GetCommandLineW; /proc/self/cmdline).
  virtual std::vector<std::string> CommandLine() = 0;

  // Whether the system has GetTempPath2W (newer Windows); it is bound by name
  // on first use.
  virtual bool HasTempPath2() = 0;

  // The account's temporary directory as GetTempPath2W / GetTempPathW give
  // it, usually with a trailing backslash. On Linux both give $TMPDIR or
  // "/tmp".
  virtual Result<std::string> TempPath2() = 0;
  virtual Result<std::string> TempPath() = 0;
};

// The real process environment; lives for the whole process.
ProcessEnvironment& SystemProcessEnvironment();

}  // namespace orvel::platform
