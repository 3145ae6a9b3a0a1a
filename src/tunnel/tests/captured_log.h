// The process logger's messages, caught for a test while this object
// lives (the logger is the process's one, so one test at a time).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/logger.h"

namespace orvel::tunnel {

class CapturedLog {
 public:
  CapturedLog() {
    ProcessLogger::Get().SetPrefix("");
    ProcessLogger::Get().SetOutput([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedLog() { ProcessLogger::Get().SetOutput(nullptr); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace orvel::tunnel
