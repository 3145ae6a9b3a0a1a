#include "tunnel/script_hooks.h"

#include <array>
#include <optional>
#include <string>
#include <thread>

#include "base/logger.h"
#include "base/queue.h"
#include "conf/quoted_text.h"
#include "conf/storage.h"

namespace orvel::tunnel {
namespace {

// Splits the command's output into lines and logs each one, up to the
// first line longer than the limit; everything after that is drained unread.
class outputLogger {
 public:
  void Feed(std::string_view bytes) {
    while (!bytes.empty() && !stopped_) {
      const size_t feed = bytes.find('\n');
      const std::string_view part = bytes.substr(0, feed);
      if (line_.size() + part.size() > kMaxScriptOutputLine) {
        stopped_ = true;
        return;
      }
      line_.append(part);
      if (feed == std::string_view::npos) return;
      emit();
      bytes.remove_prefix(feed + 1);
    }
  }

  // A last line without a line feed counts.
  void Finish() {
    if (!stopped_ && !line_.empty()) emit();
  }

 private:
  void emit() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    Logf("cmd> %s", line_);
    line_.clear();
  }

  std::string line_;
  bool stopped_ = false;
};

void readOutput(platform::ChildProcessApi& processes, platform::NativeHandle pipe) {
  outputLogger lines;
  std::array<char, 4096> buffer;
  for (;;) {
    Result<size_t> n = processes.ReadFile(pipe, buffer);
    if (!n.ok() || *n == 0) break;
    lines.Feed(std::string_view(buffer.data(), *n));
  }
  lines.Finish();
}

}  // namespace

Status runScriptCommand(std::string_view command, std::string_view tunnel_name,
                        const ScriptEnvironment& env) {
  if (command.empty()) return Ok();
  if (!env.AdminBool("DangerousScriptExecution")) {
    Logf("Skipping execution of script, because dangerous script execution is safely disabled: %#q",
         conf::hideSecrets(command, conf::TextPlace::ScriptCommand()));
    return Ok();
  }
  Logf("Executing: %#q", conf::hideSecrets(command, conf::TextPlace::ScriptCommand()));
  platform::ChildProcessApi& processes = *env.processes;

  Result<std::string> system_directory = processes.GetSystemDirectory();
  if (!system_directory.ok()) return system_directory.error();
  const std::string interpreter = conf::joinPath(*system_directory, "cmd.exe");

  Result<platform::NativeHandle> nul = processes.OpenNulDevice();
  if (!nul.ok()) return nul.error();
  platform::ChildHandle input(processes, *nul);

  Result<platform::PipeEnds> pipe = processes.CreatePipe();
  if (!pipe.ok()) return pipe.error();
  platform::ChildHandle read_end(processes, pipe->read);
  platform::ChildHandle write_end(processes, pipe->write);

  Result<std::vector<std::string>> environment = processes.GetEnvironmentStrings();
  if (!environment.ok()) return environment.error();
  environment->push_back("WIREGUARD_TUNNEL_NAME=" + std::string(tunnel_name));

  platform::ChildProcessStart start;
  start.application = interpreter;
  start.command_line = "cmd /c " + std::string(command);
  start.environment = std::move(*environment);
  start.std_input = input.Get();
  start.std_output = write_end.Get();
  start.std_error = write_end.Get();
  start.hide_window = true;
  Result<platform::NativeHandle> process = processes.CreateProcess(start);
  // Only the child may hold the write end now, so the reader sees the end
  // of input when the child (and whatever it started) is gone.
  write_end.Close();
  if (!process.ok()) return process.error();
  platform::ChildHandle process_handle(processes, *process);

  Queue<bool> reader_done(1);
  std::thread reader([&] {
    readOutput(processes, read_end.Get());
    reader_done.Send(true);
  });
  const Status waited = processes.WaitForProcess(process_handle.Get());
  // What the command wrote before it ended is still read; a process it left
  // running that keeps the pipe open is not waited for past the limit.
  const std::chrono::nanoseconds drain =
      waited.ok() ? std::chrono::nanoseconds(kScriptOutputDrainLimit) : std::chrono::nanoseconds(0);
  ReceiveCase<bool> done(reader_done);
  if (Select({&done}, *env.clock, drain) == kSelectTimedOut) {
    // A cancel only ends a read that is already waiting, so repeat it until
    // the reader has seen one.
    do {
      processes.CancelIo(read_end.Get());
    } while (Select({&done}, *env.clock, std::chrono::milliseconds(100)) == kSelectTimedOut);
  }
  reader.join();
  read_end.Close();
  if (!waited.ok()) return waited.error();

  Result<uint32_t> exit_code = processes.GetExitCodeProcess(process_handle.Get());
  if (!exit_code.ok()) return exit_code.error();
  if (*exit_code != 0) {
    Logf("Command error exit status: %d", *exit_code);
    return Error::FromWindows(kErrorGenericCommandFailed);
  }
  return Ok();
}

}  // namespace orvel::tunnel
