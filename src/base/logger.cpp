#include "base/logger.h"

#include <cstdio>
#include <ctime>

namespace orvel {
namespace {

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
  return buffer;
}

}  // namespace

ProcessLogger& ProcessLogger::Get() {
  static ProcessLogger logger;
  return logger;
}

void ProcessLogger::SetPrefix(std::string prefix) {
  std::lock_guard lock(mutex_);
  prefix_ = std::move(prefix);
}

std::string ProcessLogger::Prefix() const {
  std::lock_guard lock(mutex_);
  return prefix_;
}

void ProcessLogger::SetOutput(Output output) {
  std::lock_guard lock(mutex_);
  output_ = std::move(output);
}

void ProcessLogger::Print(std::string_view message) {
  Output output;
  std::string line;
  {
    std::lock_guard lock(mutex_);
    output = output_;
    line = prefix_;
  }
  line += message;
  if (output) {
    output(line);
    return;
  }
  line.insert(0, LocalTimestamp());
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvel
