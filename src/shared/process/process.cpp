#include "shared/process/process.h"

#include <algorithm>

#include "base/time_format.h"
#include "base/windows_path.h"
#include "shared/process/log_text.h"

namespace orvel::process {

Ports SystemPorts() {
  return Ports{&platform::SystemClock(), &platform::SystemLocalTime(),
               &platform::SystemProcessEnvironment(), &platform::SystemFileIo(),
               &platform::SystemStdHandles()};
}

Runtime::Runtime(Ports ports) : ports_(ports) {}

Result<Info> Runtime::Init(std::string_view app, std::string_view name,
                           const PreInitHook& pre_init) {
  if (pre_init) {
    Status status = pre_init();
    if (!status.ok()) return Errorf("before process init: %w", status.error());
  }
  Result<std::string> dir = resolveProcessDir();
  if (!dir.ok()) return std::move(dir).error();

  Info info;
  info.App = std::string(app);
  info.Name = std::string(name);
  info.Dir = std::move(*dir);
  info.Pid = ports_.environment->CurrentProcessId();
  std::vector<std::string> command_line = ports_.environment->CommandLine();
  if (!command_line.empty()) info.Flag.assign(command_line.begin() + 1, command_line.end());
  info.LogPath = defaultLogPath(app);
  {
    std::unique_lock lock(identity_mutex_);
    info_ = info;
    initialized_ = true;
  }
  setupLogRuntime(info);
  return info;
}

Result<Info> Runtime::GetInfo() const {
  std::shared_lock lock(identity_mutex_);
  if (!initialized_) return Error("process is not initialized");
  return info_;
}

Result<std::string> Runtime::GetPath(std::initializer_list<std::string_view> elements) const {
  Result<Info> info = GetInfo();
  if (!info.ok()) return std::move(info).error();
  std::string path = info->Dir;
  for (std::string_view element : elements) path = WindowsPathJoin(path, element);
  return path;
}

void Runtime::LogValues(std::initializer_list<FormatArg> values) {
  (void)writeLogLine(joinLogMessage(values));
}

Result<std::string> Runtime::resolveProcessDir() {
  Result<std::string> executable = ports_.environment->ExecutablePath();
  if (!executable.ok()) return std::move(executable).error();
  Result<std::string> absolute = ports_.environment->FullPathName(*executable);
  if (!absolute.ok()) return std::move(absolute).error();
  return WindowsPathDir(WindowsPathClean(*absolute));
}

std::string Runtime::TempDir() {
  platform::ProcessEnvironment& environment = *ports_.environment;
  Result<std::string> path =
      environment.HasTempPath2() ? environment.TempPath2() : environment.TempPath();
  // Without a temporary directory the log lands beside the current one
  // rather than nowhere.
  if (!path.ok()) return std::string();
  std::string dir = std::move(*path);
  // "C:\" keeps its backslash, every other directory loses the trailing one.
  const bool drive_root = dir.size() == 3 && dir[1] == ':' && dir[2] == '\\';
  if (!drive_root && !dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

std::string Runtime::defaultLogPath(std::string_view app) {
  return WindowsPathJoin(TempDir(), normalizedAppName(app) + ".log");
}

Status Runtime::writeLogLine(std::string_view message) {
  Result<Info> info = GetInfo();
  if (!info.ok()) return std::move(info).error();
  const int64_t now = ports_.clock->UnixNanos();
  const std::string stamp = FormatRfc3339Nano(now, ports_.local_time->ZoneOffsetSeconds(now));
  const std::string line = FormatLogLine(stamp, info->App, info->Name, info->Pid, message);
  return appendLineToFile(info->LogPath, line);
}

Status Runtime::appendLineToFile(std::string_view path, std::string_view line) {
  std::lock_guard lock(log_file_mutex_);
  Result<std::unique_ptr<platform::File>> file = openLogFile(path);
  if (!file.ok()) return std::move(file).error();
  // One write per line: with the file in append mode, lines of processes
  // that write at the same time stay whole.
  Result<size_t> written = (*file)->Write(line);
  (void)(*file)->Close();
  if (!written.ok()) return std::move(written).error();
  if (*written != line.size()) return Error::OfKind(kShortWrite);
  return Ok();
}

void Runtime::clearReadOnly(std::string_view path) {
  Result<uint32_t> attributes = ports_.files->GetAttributes(path);
  if (attributes.ok() && (*attributes & platform::kFileAttributeReadOnly) != 0) {
    (void)ports_.files->SetAttributes(path, *attributes & ~platform::kFileAttributeReadOnly);
  }
}

Result<std::unique_ptr<platform::File>> Runtime::openLogFile(std::string_view path) {
  Result<std::unique_ptr<platform::File>> file = ports_.files->OpenForAppend(path);
  if (!file.ok()) return file;
  // A read-only log would stop every later process from writing to it.
  clearReadOnly(path);
  return file;
}

Status Runtime::gcSharedLogIfNeeded(std::string_view path) {
  std::lock_guard lock(log_file_mutex_);
  std::string tail;
  {
    Result<std::unique_ptr<platform::File>> opened = ports_.files->OpenReadWrite(path);
    if (!opened.ok()) {
      const Error& error = opened.error();
      if (HasWindowsCode(error, platform::kErrorFileNotFound) ||
          HasWindowsCode(error, platform::kErrorPathNotFound)) {
        return Ok();
      }
      return std::move(opened).error();
    }
    platform::File& file = **opened;
    Result<int64_t> size = file.Size();
    if (!size.ok()) {
      (void)file.Close();
      return std::move(size).error();
    }
    if (*size <= kMaxSharedLogSize) return file.Close();

    Result<int64_t> position =
        file.Seek(std::max<int64_t>(0, *size - kSharedLogKeepSize), platform::SeekOrigin::kBegin);
    if (!position.ok()) {
      (void)file.Close();
      return std::move(position).error();
    }
    tail.resize(static_cast<size_t>(kSharedLogKeepSize));
    size_t filled = 0;
    while (filled < tail.size()) {
      Result<size_t> n = file.Read(tail.data() + filled, tail.size() - filled);
      if (!n.ok()) {
        (void)file.Close();
        return std::move(n).error();
      }
      if (*n == 0) break;  // the end came first: keep what there is
      filled += *n;
    }
    tail.resize(filled);
    ORVEL_RETURN_IF_ERROR(file.Close());
  }
  Result<std::unique_ptr<platform::File>> truncated = ports_.files->OpenTruncated(path);
  if (!truncated.ok()) return std::move(truncated).error();
  clearReadOnly(path);
  Result<size_t> written = (*truncated)->Write(tail);
  (void)(*truncated)->Close();
  if (!written.ok()) return std::move(written).error();
  if (*written != tail.size()) return Error::OfKind(kShortWrite);
  return Ok();
}

void Runtime::setupLogRuntime(const Info& info) {
  (void)gcSharedLogIfNeeded(info.LogPath);

  std::lock_guard lock(redirection_mutex_);
  if (redirected_file_ != nullptr && redirected_path_ == info.LogPath) return;
  Result<std::unique_ptr<platform::File>> file = openLogFile(info.LogPath);
  if (!file.ok()) return;
  if (!redirectStdStreamsToFile(**file).ok()) {
    (void)(*file)->Close();
    return;
  }
  // The old file goes only now that nothing points at it any more.
  std::unique_ptr<platform::File> previous = std::move(redirected_file_);
  redirected_file_ = std::move(*file);
  redirected_path_ = info.LogPath;
  if (previous != nullptr) (void)previous->Close();
}

Status Runtime::redirectStdStreamsToFile(platform::File& file) {
  const uintptr_t handle = file.NativeHandle();
  ORVEL_RETURN_IF_ERROR(setStdHandle(platform::kStdOutputHandle, handle));
  ORVEL_RETURN_IF_ERROR(setStdHandle(platform::kStdErrorHandle, handle));
  return ports_.std_handles->RedirectRuntimeStreams(handle);
}

Status Runtime::setStdHandle(int32_t which, uintptr_t handle) {
  const platform::SetStdHandleResult result = ports_.std_handles->SetStdHandle(which, handle);
  if (result.succeeded) return Ok();
  if (result.last_error == 0) return Error("invalid argument");
  return Error::FromWindows(result.last_error);
}

uintptr_t Runtime::RedirectedHandle() const {
  std::lock_guard lock(redirection_mutex_);
  return redirected_file_ != nullptr ? redirected_file_->NativeHandle() : 0;
}

Runtime& ProcessRuntime() {
  // Never destroyed: the redirected streams use its file until the very end.
  static Runtime* runtime = new Runtime(SystemPorts());
  return *runtime;
}

Result<Info> Init(std::string_view app, std::string_view name, const PreInitHook& pre_init) {
  return ProcessRuntime().Init(app, name, pre_init);
}

Result<Info> GetInfo() { return ProcessRuntime().GetInfo(); }

Result<std::string> GetPath(std::initializer_list<std::string_view> elements) {
  return ProcessRuntime().GetPath(elements);
}

}  // namespace orvel::process
