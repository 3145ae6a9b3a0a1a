// Configuration files held in memory, for tests.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "base/format.h"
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
        return Errorf("read %s: %w", path, *injected);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(std::string(path));
    if (it == files_.end()) {
      return Errorf("open %s: %w", path,
                    Error::FromWindows(2, "The system cannot find the file specified."));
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
