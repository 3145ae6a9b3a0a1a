/*
 * Gives tests real files in a throwaway directory and child processes that can work on them. Paths
 * travel as UTF-8 strings: ScratchDir::File makes them, and the read, write and exists helpers
 * turn them back into filesystem paths. StartProcess yields a process handle on Windows and a pid
 * elsewhere for WaitProcess to take; both return -1 on failure.
 */
#include "test_files.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace orvel::ringlogger::testing {

ScratchDir::ScratchDir() {
  // The counter separates directories made by one process within the same clock tick.
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  name << "ringlog_test_" << stamp << "_" << counter++;
  path_ = std::filesystem::temp_directory_path() / name.str();
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // Passing an error_code keeps a failed removal from throwing out of the destructor, which would
  // end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::File(const std::string& name) const {
  const std::u8string text = (path_ / name).u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string; binary mode keeps line endings
  // untouched.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::u8path(path));
}

intptr_t StartProcess(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
  // The C runtime joins the arguments into one command line; quote them so
  // paths with blanks stay whole.
  std::vector<std::string> quoted;
  for (const std::string& arg : args) quoted.push_back("\"" + arg + "\"");
  // Pointers are taken only once `quoted` is complete, because growing it could move the strings
  // they point into.
  std::vector<const char*> argv;
  argv.push_back(program.c_str());
  for (const std::string& arg : quoted) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return _spawnv(_P_NOWAIT, program.c_str(), argv.data());
#else
  std::vector<const char*> argv;
  argv.push_back(program.c_str());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv.data()),
                  environ) != 0) {
    return -1;
  }
  return pid;
#endif
}

int WaitProcess(intptr_t process) {
#ifdef _WIN32
  int status = -1;
  if (_cwait(&status, process, 0) == -1) return -1;
  return status;
#else
  int status = 0;
  if (waitpid(static_cast<pid_t>(process), &status, 0) != static_cast<pid_t>(process)) return -1;
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace orvel::ringlogger::testing
