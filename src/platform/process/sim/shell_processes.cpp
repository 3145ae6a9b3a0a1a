#include "platform/process/sim/shell_processes.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

[[maybe_unused]] Error errnoError(int error) {
  return Error::FromWindows(31, std::strerror(error));  // ERROR_GEN_FAILURE
}

[[maybe_unused]] bool startsWithFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

ShellProcesses::~ShellProcesses() {
  for (auto& [handle, object] : objects_) {
    (void)handle;
#ifndef _WIN32
    if (object.fd >= 0) ::close(object.fd);
    if (object.cancel_fd >= 0) ::close(object.cancel_fd);
    if (object.pid > 0 && !object.exit_code) ::waitpid(object.pid, nullptr, 0);
#endif
  }
#ifndef _WIN32
  for (int pid : unwaited_) ::waitpid(pid, nullptr, 0);
#endif
}

std::optional<Error> ShellProcesses::enter(std::string_view call) {
  if (faults_ == nullptr) return std::nullopt;
  return faults_->Enter(call);
}

NativeHandle ShellProcesses::add(Object object) {
  std::lock_guard lock(mutex_);
  const NativeHandle handle = next_;
  next_ += 4;
  objects_[handle] = object;
  return handle;
}

std::optional<ShellProcesses::Object> ShellProcesses::find(NativeHandle handle) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

std::optional<ChildProcessStart> ShellProcesses::LastStart() const {
  std::lock_guard lock(mutex_);
  return last_start_;
}

size_t ShellProcesses::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

size_t ShellProcesses::RunningProcesses() const {
  std::vector<int> pids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, object] : objects_) {
      (void)handle;
      if (object.pid > 0 && !object.exit_code) pids.push_back(object.pid);
    }
    pids.insert(pids.end(), unwaited_.begin(), unwaited_.end());
  }
  size_t running = 0;
#ifndef _WIN32
  for (int pid : pids) {
    // Asks without reaping, so a later wait still gets the exit status.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0) {
      ++running;
    }
  }
#endif
  return running;
}

Result<std::string> ShellProcesses::GetSystemDirectory() {
  if (auto e = enter("GetSystemDirectoryW")) return *e;
  return system_directory;
}

#ifdef _WIN32

// Under Windows the real adapter runs the real interpreter.
Result<NativeHandle> ShellProcesses::OpenNulDevice() {
  return Error::FromWindows(kErrorNotSupported);
}
Result<PipeEnds> ShellProcesses::CreatePipe() { return Error::FromWindows(kErrorNotSupported); }
Result<std::vector<std::string>> ShellProcesses::GetEnvironmentStrings() {
  return Error::FromWindows(kErrorNotSupported);
}
Result<NativeHandle> ShellProcesses::CreateProcess(const ChildProcessStart&) {
  return Error::FromWindows(kErrorNotSupported);
}
Result<size_t> ShellProcesses::ReadFile(NativeHandle, std::span<char>) {
  return Error::FromWindows(kErrorNotSupported);
}
void ShellProcesses::CancelIo(NativeHandle) {}
Status ShellProcesses::WaitForProcess(NativeHandle) {
  return Error::FromWindows(kErrorNotSupported);
}
Result<uint32_t> ShellProcesses::GetExitCodeProcess(NativeHandle) {
  return Error::FromWindows(kErrorNotSupported);
}
void ShellProcesses::CloseHandle(NativeHandle) {}

#else

Result<NativeHandle> ShellProcesses::OpenNulDevice() {
  if (auto e = enter("CreateFileW(NUL)")) return *e;
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return errnoError(errno);
  return add(Object{.fd = fd});
}

Result<PipeEnds> ShellProcesses::CreatePipe() {
  if (auto e = enter("CreatePipe")) return *e;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errnoError(errno);
  const int cancel = ::eventfd(0, EFD_CLOEXEC);
  if (cancel < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return errnoError(error);
  }
  PipeEnds ends;
  ends.read = add(Object{.fd = fds[0], .cancel_fd = cancel});
  ends.write = add(Object{.fd = fds[1]});
  return ends;
}

Result<std::vector<std::string>> ShellProcesses::GetEnvironmentStrings() {
  if (auto e = enter("GetEnvironmentStringsW")) return *e;
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

Result<NativeHandle> ShellProcesses::CreateProcess(const ChildProcessStart& start) {
  if (auto e = enter("CreateProcessW")) return *e;
  {
    std::lock_guard lock(mutex_);
    last_start_ = start;
  }
  const std::string interpreter = system_directory + "\\cmd.exe";
  constexpr std::string_view kPrefix = "cmd /c ";
  if (start.application.size() != interpreter.size() ||
      !startsWithFold(start.application, interpreter) ||
      !startsWithFold(start.command_line, kPrefix)) {
    return Error::FromWindows(kErrorFileNotFound);
  }
  const auto in = find(start.std_input);
  const auto out = find(start.std_output);
  const auto err = find(start.std_error);
  if (!in || !out || !err || in->fd < 0 || out->fd < 0 || err->fd < 0) {
    return Error::FromWindows(kErrorInvalidHandle);
  }

  std::string command = start.command_line.substr(kPrefix.size());
  std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), command.data(),
                             nullptr};
  std::vector<std::string> environment = start.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in->fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out->fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err->fd, 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return errnoError(spawned);
  return add(Object{.pid = pid});
}

Result<size_t> ShellProcesses::ReadFile(NativeHandle file, std::span<char> buffer) {
  if (auto e = enter("ReadFile")) return *e;
  const auto object = find(file);
  if (!object || object->fd < 0) return Error::FromWindows(kErrorInvalidHandle);
  for (;;) {
    pollfd fds[2] = {{object->fd, POLLIN, 0}, {object->cancel_fd, POLLIN, 0}};
    const int ready = ::poll(fds, object->cancel_fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errnoError(errno);
    }
    if (object->cancel_fd >= 0 && (fds[1].revents & POLLIN) != 0) {
      uint64_t count = 0;
      (void)::read(object->cancel_fd, &count, sizeof count);
      return Error::FromWindows(kErrorOperationAborted);
    }
    const ssize_t n = ::read(object->fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errnoError(errno);
    }
    if (n == 0) return Error::FromWindows(kErrorBrokenPipe);
    return static_cast<size_t>(n);
  }
}

void ShellProcesses::CancelIo(NativeHandle file) {
  const auto object = find(file);
  if (!object || object->cancel_fd < 0) return;
  const uint64_t one = 1;
  (void)::write(object->cancel_fd, &one, sizeof one);
}

Status ShellProcesses::WaitForProcess(NativeHandle process) {
  if (auto e = enter("WaitForSingleObject")) return *e;
  const auto object = find(process);
  if (!object || object->pid <= 0) return Error::FromWindows(kErrorInvalidHandle);
  if (object->exit_code) return Ok();
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(object->pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return errnoError(errno);
  const uint32_t code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                                          : 128 + static_cast<uint32_t>(WTERMSIG(status));
  std::lock_guard lock(mutex_);
  objects_[process].exit_code = code;
  return Ok();
}

Result<uint32_t> ShellProcesses::GetExitCodeProcess(NativeHandle process) {
  if (auto e = enter("GetExitCodeProcess")) return *e;
  const auto object = find(process);
  if (!object || object->pid <= 0) return Error::FromWindows(kErrorInvalidHandle);
  return object->exit_code.value_or(259);  // STILL_ACTIVE
}

void ShellProcesses::CloseHandle(NativeHandle handle) {
  std::optional<Object> object;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return;
    object = it->second;
    objects_.erase(it);
  }
  if (object->fd >= 0) ::close(object->fd);
  if (object->cancel_fd >= 0) ::close(object->cancel_fd);
  // A process whose handle goes before it was waited for is reaped when
  // this adapter goes, so it never lingers as a zombie.
  if (object->pid > 0 && !object->exit_code) {
    std::lock_guard lock(mutex_);
    unwaited_.push_back(object->pid);
  }
}

#endif

}  // namespace orvel::platform::sim
