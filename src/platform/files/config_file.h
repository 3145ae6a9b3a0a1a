// Reading a whole configuration file.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvel::platform {

class ConfigFileReader {
 public:
  virtual ~ConfigFileReader() = default;
  // The file's whole content (CreateFileW for reading, then ReadFile to the
  // end). A failure is the system's error, wrapped as "open <path>: ..." or
  // "read <path>: ...".
  virtual Result<std::string> ReadFile(std::string_view path) = 0;
};

// The system's files; lives for the whole process.
ConfigFileReader& SystemConfigFileReader();

}  // namespace orvel::platform
