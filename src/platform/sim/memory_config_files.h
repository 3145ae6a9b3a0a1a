// Configuration files held in memory, for tests.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/config_file.h"

namespace orvel::platform::sim {

// Paths match byte for byte, so a different case or slash is a different file. The mutex lets a
// test replace content while another thread reads.
class MemoryConfigFiles final : public ConfigFileReader {
 public:
  void Put(const std::string& path, std::string content) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::move(content);
  }
  Result<std::string> ReadFile(std::string_view path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(std::string(path));
    // An unknown path fails with Windows error 2, while a file put with empty content reads
    // successfully as an empty string.
    if (it == files_.end()) {
      return Error::FromWindows(2, "The system cannot find the file specified.")
          .Wrap("open " + std::string(path));
    }
    return it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
};

}  // namespace orvel::platform::sim
