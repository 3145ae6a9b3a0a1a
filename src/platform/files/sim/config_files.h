// Configuration files held in memory, for tests.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/files/config_file.h"
#include "platform/sim/call_faults.h"

namespace orvel::platform::sim {

class MemoryConfigFiles final : public ConfigFileReader {
 public:
  void Put(const std::string& path, std::string content) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::move(content);
  }
  Result<std::string> ReadFile(std::string_view path) override {
    if (faults != nullptr) {
      if (auto injected = faults->Enter("ReadFile(configuration)")) {
        return std::move(*injected).Wrap("read " + std::string(path));
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(std::string(path));
    if (it == files_.end()) {
      return Error::FromWindows(2, "The system cannot find the file specified.")
          .Wrap("open " + std::string(path));
    }
    return it->second;
  }

  // With faults, each call is recorded there and can be failed (set
  // before the first call).
  CallFaults* faults = nullptr;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
};

}  // namespace orvel::platform::sim
