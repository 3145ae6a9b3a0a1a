// Helpers shared by the ring log tests: a scratch directory of real files,
// whole-file reads and writes, and writer processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvel::ringlogger::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Path of `name` inside the directory, as UTF-8.
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Starts `program` with `args` and returns a process id/handle to wait for.
intptr_t StartProcess(const std::string& program, const std::vector<std::string>& args);
// Waits for a process from StartProcess and returns its exit status.
int WaitProcess(intptr_t process);

}  // namespace orvel::ringlogger::testing
