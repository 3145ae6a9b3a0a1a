#include "shared/process/process.h"

#include <algorithm>

#include "base/time_format.h"
#include "base/windows_path.h"
#include "descriptor_reader/descriptor_check.h"
#include "shared/process/log_text.h"

namespace orvel::process {

Ports SystemPorts() {
  return Ports{&platform::SystemClock(),
               &platform::SystemLocalTime(),
               &platform::SystemProcessEnvironment(),
               &platform::SystemFileIo(),
               &platform::SystemStdHandles(),
               &platform::SystemFileSecurity()};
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

void Runtime::clearReadOnly(platform::File& file) {
  // Through the handle that was checked: the name may lie in a directory
  // others can write, and could name another file by now.
  Result<platform::FileInformation> information = file.Information();
  if (!information.ok() || (information->attributes & platform::kFileAttributeReadOnly) == 0) {
    return;
  }
  uint32_t attributes = information->attributes & ~platform::kFileAttributeReadOnly;
  if (attributes == 0) attributes = platform::kFileAttributeNormal;
  (void)file.SetAttributes(attributes);
}

Status Runtime::checkSharedLogFile(platform::File& file, std::string_view path) {
  Result<platform::FileInformation> information = file.Information();
  if (!information.ok()) return std::move(information).error();
  if ((information->attributes & platform::kFileAttributeReparsePoint) != 0) {
    return Error("the log file is a reparse point");
  }
  if (information->links > 1) return Error("the log file has more than one name");
  Status owner = checkSharedLogOwner(file, path);
  if (!owner.ok()) {
    std::lock_guard lock(refusal_mutex_);
    if (!refusal_) refusal_ = owner.error();
    return owner;
  }
  return Ok();
}

Status Runtime::checkSharedLogOwner(platform::File& file, std::string_view path) {
  // Ports built without it cannot tell whose log this is.
  if (ports_.security == nullptr) return Error("read process account failed: no security port");
  Result<std::string> account = ports_.security->ProcessAccountSid();
  if (!account.ok()) return Errorf("read process account failed: %w", account.error());
  if (*account != kLocalSystemSid) return Ok();
  Result<std::unique_ptr<platform::SecurityDescriptor>> descriptor =
      file.SecurityInfo(platform::kOwnerSecurityInformation | platform::kDaclSecurityInformation);
  if (!descriptor.ok()) {
    return Errorf("read security descriptor failed: %s: %w", path, descriptor.error());
  }
  return dll_security::verifyDescriptor(*ports_.security, descriptor->get(), path, *account);
}

std::optional<Error> Runtime::sharedLogRefusal() const {
  std::lock_guard lock(refusal_mutex_);
  return refusal_;
}

Result<std::unique_ptr<platform::File>> Runtime::openSharedLogFile(
    Result<std::unique_ptr<platform::File>> opened, std::string_view path) {
  if (!opened.ok()) return opened;
  Status checked = checkSharedLogFile(**opened, path);
  if (!checked.ok()) {
    (void)(*opened)->Close();
    return std::move(checked).error();
  }
  return opened;
}

Result<std::unique_ptr<platform::File>> Runtime::openLogFile(std::string_view path) {
  if (std::optional<Error> refused = sharedLogRefusal()) return *std::move(refused);
  Result<std::unique_ptr<platform::File>> file =
      openSharedLogFile(ports_.files->OpenForAppend(path), path);
  if (!file.ok()) return file;
  // A read-only log would stop every later process from writing to it.
  clearReadOnly(**file);
  return file;
}

Status Runtime::gcSharedLogIfNeeded(std::string_view path) {
  std::lock_guard lock(log_file_mutex_);
  if (std::optional<Error> refused = sharedLogRefusal()) return *std::move(refused);
  Result<std::unique_ptr<platform::File>> opened =
      openSharedLogFile(ports_.files->OpenReadWrite(path), path);
  if (!opened.ok()) {
    const Error& error = opened.error();
    if (HasWindowsCode(error, platform::kErrorFileNotFound) ||
        HasWindowsCode(error, platform::kErrorPathNotFound)) {
      return Ok();
    }
    return std::move(opened).error();
  }
  platform::File& file = **opened;
  // Every step after a failed one is skipped; the file is closed on every
  // way out, and a failure of the close itself counts only when all else
  // went well.
  auto fail = [&file](Error error) -> Status {
    (void)file.Close();
    return error;
  };
  Result<int64_t> size = file.Size();
  if (!size.ok()) return fail(std::move(size).error());
  if (*size <= kMaxSharedLogSize) return file.Close();

  Result<int64_t> position =
      file.Seek(std::max<int64_t>(0, *size - kSharedLogKeepSize), platform::SeekOrigin::kBegin);
  if (!position.ok()) return fail(std::move(position).error());
  std::string tail(static_cast<size_t>(kSharedLogKeepSize), '\0');
  size_t filled = 0;
  while (filled < tail.size()) {
    Result<size_t> n = file.Read(tail.data() + filled, tail.size() - filled);
    if (!n.ok()) return fail(std::move(n).error());
    if (*n == 0) break;  // the end came first: keep what there is
    filled += *n;
  }
  tail.resize(filled);
  // The tail is written back through the handle that was checked, and the
  // file cut after it: opening the name again to truncate it could open
  // another file planted under that name in the meantime.
  position = file.Seek(0, platform::SeekOrigin::kBegin);
  if (!position.ok()) return fail(std::move(position).error());
  Result<size_t> written = file.Write(tail);
  if (!written.ok()) return fail(std::move(written).error());
  if (*written != tail.size()) return fail(Error::OfKind(kShortWrite));
  Status cut = file.SetEndOfFile();
  if (!cut.ok()) return fail(std::move(cut).error());
  clearReadOnly(file);
  return file.Close();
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
  // A failed step puts back the devices an earlier step moved: the caller
  // closes the file, and a device left on its handle would write into
  // whatever the system opens next under that handle value.
  platform::StdHandles& handles = *ports_.std_handles;
  const std::optional<uintptr_t> previous_output = handles.GetStdHandle(platform::kStdOutputHandle);
  const std::optional<uintptr_t> previous_error = handles.GetStdHandle(platform::kStdErrorHandle);
  ORVEL_RETURN_IF_ERROR(setStdHandle(platform::kStdOutputHandle, handle));
  Status status = setStdHandle(platform::kStdErrorHandle, handle);
  if (status.ok()) {
    status = handles.RedirectRuntimeStreams(handle);
    if (!status.ok() && previous_error) {
      (void)setStdHandle(platform::kStdErrorHandle, *previous_error);
    }
  }
  if (!status.ok() && previous_output) {
    (void)setStdHandle(platform::kStdOutputHandle, *previous_output);
  }
  return status;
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
