// The process identity and the shared process log.
//
// Every process of the suite calls Init once at start: it records who the
// process is (application and process name, executable directory, pid,
// arguments, log path), trims the shared log file in the account's
// temporary directory when it has grown past 10 MiB, and points standard
// output and standard error at that file. Afterwards any task may call Log,
// which appends one line per call:
//
//   2024-03-05T07:08:09.123+01:00 [app=Orvel] [process=Orvel_wireguard] [pid=42] message
//
// The free functions work on the process-wide Runtime over the real system.
// Tests make their own Runtime over simulated ports.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/result.h"
#include "platform/files/file_io.h"
#include "platform/process/process_environment.h"
#include "platform/process/std_handles.h"
#include "platform/security/file_security.h"
#include "platform/time/clock.h"
#include "platform/time/local_time.h"

namespace orvel::process {

struct Info {
  std::string App;   // application name given to Init
  std::string Name;  // process name given to Init
  std::string Dir;   // absolute directory of the running executable
  int64_t Pid = 0;
  std::vector<std::string> Flag;  // command-line arguments after the program name
  std::string LogPath;            // the shared log file
};

// Runs before anything else of Init; its failure stops Init.
using PreInitHook = std::function<Status()>;

// The shared log is trimmed at start when it is larger than this...
inline constexpr int64_t kMaxSharedLogSize = 10'485'760;
// ...to its last this many bytes.
inline constexpr int64_t kSharedLogKeepSize = 10'240;

struct Ports {
  platform::Clock* clock;
  platform::LocalTime* local_time;
  platform::ProcessEnvironment* environment;
  platform::FileIo* files;
  platform::StdHandles* std_handles;
  // The account the process runs as, and the reading of the log file's
  // security descriptor. Without it no shared log is written.
  platform::FileSecurity* security;
};

// The account of a service that runs as LocalSystem.
inline constexpr std::string_view kLocalSystemSid = "S-1-5-18";

// The real system's ports.
Ports SystemPorts();

class Runtime {
 public:
  explicit Runtime(Ports ports);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `pre_init` (its failure: "before process init: <cause>", nothing
  // stored), resolves the identity, stores it, then trims the log and
  // redirects the standard streams (failures there are ignored). A second
  // call replaces the identity.
  Result<Info> Init(std::string_view app, std::string_view name, const PreInitHook& pre_init);

  // A copy of the identity; "process is not initialized" before Init.
  Result<Info> GetInfo() const;

  // `Dir` joined with each element in turn ("\" between, cleaned).
  Result<std::string> GetPath(std::initializer_list<std::string_view> elements) const;

  // One line with the values joined by blanks. Failures are ignored; before
  // Init nothing is written.
  void LogValues(std::initializer_list<FormatArg> values);
  template <typename... Values>
  void Log(const Values&... values) {
    LogValues({FormatArg(values)...});
  }

  // The steps of the above, each a unit of its own (tests call them).
  Result<std::string> resolveProcessDir();
  std::string defaultLogPath(std::string_view app);
  std::string TempDir();
  Status writeLogLine(std::string_view message);
  Status appendLineToFile(std::string_view path, std::string_view line);
  Result<std::unique_ptr<platform::File>> openLogFile(std::string_view path);
  // The shared log may lie in a directory where any local user can create
  // files (the system-wide temporary directory of a service without
  // GetTempPath2W). A file planted there as a reparse point or as a second
  // name of another file would have a privileged process write to, and
  // cut, a file of that user's choosing: such a file is refused, as any
  // other log file that cannot be opened. As LocalSystem the file must
  // also be ours (checkSharedLogOwner).
  Status checkSharedLogFile(platform::File& file, std::string_view path);
  // A process running as LocalSystem writes only to a log file owned by
  // an account that already controls the service and writable by nobody
  // else, judged on the open file by the start-up check's own reading of
  // its descriptor: a file a standard user created first would have the
  // service append to, and point its standard streams at, a file that user
  // controls. Once a file fails this, or the process cannot tell its own
  // account, no shared log is written for the rest of the run, and the
  // file is left as it is. Other accounts write to their own temporary
  // directory and are not checked.
  Status checkSharedLogOwner(platform::File& file, std::string_view path);
  Status gcSharedLogIfNeeded(std::string_view path);
  void setupLogRuntime(const Info& info);
  Status redirectStdStreamsToFile(platform::File& file);
  Status setStdHandle(int32_t which, uintptr_t handle);

  // Clears the read-only attribute of the open `file` through its handle;
  // failures are ignored.
  void clearReadOnly(platform::File& file);

  // The log file handle behind the redirected streams (0 when none).
  uintptr_t RedirectedHandle() const;

 private:
  // `opened` if it passed checkSharedLogFile; else it is closed.
  Result<std::unique_ptr<platform::File>> openSharedLogFile(
      Result<std::unique_ptr<platform::File>> opened, std::string_view path);
  // Why the shared log is refused for this run, once it is.
  std::optional<Error> sharedLogRefusal() const;

  Ports ports_;

  mutable std::mutex refusal_mutex_;
  std::optional<Error> refusal_;

  mutable std::shared_mutex identity_mutex_;
  bool initialized_ = false;
  Info info_;

  std::mutex log_file_mutex_;

  mutable std::mutex redirection_mutex_;
  std::string redirected_path_;
  std::unique_ptr<platform::File> redirected_file_;
};

// The process-wide runtime over the real system.
Runtime& ProcessRuntime();

Result<Info> Init(std::string_view app, std::string_view name, const PreInitHook& pre_init);
Result<Info> GetInfo();
Result<std::string> GetPath(std::initializer_list<std::string_view> elements);
template <typename... Values>
void Log(const Values&... values) {
  ProcessRuntime().LogValues({FormatArg(values)...});
}

}  // namespace orvel::process
