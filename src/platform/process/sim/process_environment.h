// A process environment with values the test sets.
#pragma once

#include <mutex>
#include <optional>

#include "platform/process/process_environment.h"

namespace orvel::platform::sim {

class SimProcessEnvironment final : public ProcessEnvironment {
 public:
  // What the calls return; change them before the code under test runs.
  std::string executable_path = "C:\\Program Files\\Orvel\\Orvel_wireguard.exe";
  std::optional<Error> executable_path_error;
  std::string current_directory = "C:\\Windows\\system32";
  std::optional<Error> full_path_error;
  int64_t pid = 4242;
  std::vector<std::string> command_line = {"Orvel_wireguard.exe"};
  bool has_temp_path2 = true;
  std::string temp_path2 = "C:\\Windows\\SystemTemp\\";
  std::string temp_path = "C:\\Users\\user\\AppData\\Local\\Temp\\";
  std::optional<Error> temp_path_error;

  Result<std::string> ExecutablePath() override;
  // Relative paths are joined to `current_directory`, as GetFullPathNameW
  // does, and cleaned.
  Result<std::string> FullPathName(std::string_view path) override;
  int64_t CurrentProcessId() override { return pid; }
  std::vector<std::string> CommandLine() override { return command_line; }
  bool HasTempPath2() override { return has_temp_path2; }
  Result<std::string> TempPath2() override;
  Result<std::string> TempPath() override;
};

}  // namespace orvel::platform::sim
