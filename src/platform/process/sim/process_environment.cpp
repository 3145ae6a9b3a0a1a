/*
 * Answers from values the test sets, where a set error wins over the value. One shared error fails
 * both temporary-path calls.
 */
#include "platform/process/sim/process_environment.h"

#include "base/windows_path.h"

namespace orvel::platform::sim {

Result<std::string> SimProcessEnvironment::ExecutablePath() {
  if (executable_path_error) return *executable_path_error;
  return executable_path;
}

Result<std::string> SimProcessEnvironment::FullPathName(std::string_view path) {
  if (full_path_error) return *full_path_error;
  // A path with a volume name ignores the current directory; one without, even an empty one, is
  // joined to it.
  if (WindowsVolumeNameLength(path) > 0) return WindowsPathClean(path);
  return WindowsPathJoin(current_directory, path);
}

Result<std::string> SimProcessEnvironment::TempPath2() {
  if (temp_path_error) return *temp_path_error;
  return temp_path2;
}

Result<std::string> SimProcessEnvironment::TempPath() {
  if (temp_path_error) return *temp_path_error;
  return temp_path;
}

}  // namespace orvel::platform::sim
